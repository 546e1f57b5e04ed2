// The drag-edit modes driven by scripted keys and picks over a drawing on the recording
// driver's screen: Enter cycles stretch, move, rotate, scale and mirror; each mode applies its
// transformation to the set from the picked key point; multiple copies snap to multiples of the
// first copy; the copy modifier copies at once; a mirror line of one point is refused and asked
// again; the add modifier only toggles the key point.
#include "commands/edit/drag_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/group_access.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/spline_fit.h"
#include "commands/edit/transform_selection.h"
#include "core/command_loop.h"
#include "core/undo_command.h"
#include "model/undo/undo_journal.h"
#include "platform/shell.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "selection/key_points.h"
#include "selection/preselection.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"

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

struct Event {
  int kind;  // 0 key, 2 pick
  int key, x, y, modifiers;
};
std::deque<Event> g_events;
int pump_one() {
  if (g_events.empty()) return 0;
  const Event e = g_events.front();
  g_events.pop_front();
  if (e.kind == 0) post_key_event(e.key, 0);
  else post_pick_event(kDeviceMouse, e.x, e.y, e.modifiers);
  return 1;
}
void keys(const char* text) {
  for (const char* c = text; *c; ++c) g_events.push_back({0, static_cast<unsigned char>(*c), 0, 0, 0});
}
void pick(double x, double y, int modifiers = 0) {
  int px = 0, py = 0;
  ASSERT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, &px, &py), 0);
  g_events.push_back({2, 0, px, py, modifiers});
}
int no_keys() { return -1; }

class DragEditTest : public testing::DrawingTest {
 protected:
  DragEditTest() = default;
  explicit DragEditTest(testing::DatabaseSetup setup) : testing::DrawingTest(setup) {}
  void SetUp() override {
    DrawingTest::SetUp();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    set_answer_source(read_input_line);
    set_key_source(no_keys);
    g_events.clear();
    set_event_pump(pump_one);
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    g_model_space.extents_min = {-10.0, -10.0, -10.0};
    g_model_space.extents_max = {20.0, 20.0, 10.0};
    line_ = line({1, 1, 0}, {3, 1, 0});
    start_session_display();
    g_drag_mode = 0;
    g_key_points_enabled = 1;
    ASSERT_EQ(key_points_of_entity(line_), 1);
    set_ = {line_};
  }
  void TearDown() override {
    set_key_source(nullptr);
    set_event_pump(nullptr);
    reset_key_points_state();
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  static KeyPointNode* nodeAt(double x, double y) {
    for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
      if (std::fabs(n->position.x - x) < 1e-9 && std::fabs(n->position.y - y) < 1e-9) return n;
    return nullptr;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
  // The lines of the drawing as (x1 y1 x2 y2), sorted.
  static std::vector<std::vector<double>> lines() {
    std::vector<std::vector<double>> out;
    for (ObjectId id : walkIds()) {
      const EntityRecord e = read(id);
      if (e.type != kCoreLine) continue;
      out.push_back({std::round(e.point1.x * 1e6) / 1e6, std::round(e.point1.y * 1e6) / 1e6,
                     std::round(e.point2.x * 1e6) / 1e6, std::round(e.point2.y * 1e6) / 1e6});
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The titles printed, in order.
  static std::vector<std::string> titles() {
    std::vector<std::string> out;
    const std::string& t = testing::printed_text();
    for (size_t at = t.find("** "); at != std::string::npos; at = t.find("** ", at + 3)) {
      const size_t end = t.find(" **", at + 3);
      if (end == std::string::npos) break;
      out.push_back(t.substr(at + 3, end - at - 3));
      at = end;
    }
    return out;
  }
  int run(double x, double y, uint16_t modifiers = 0) {
    KeyPointNode* node = nodeAt(x, y);
    EXPECT_NE(node, nullptr);
    return drag_edit_mode(node, &set_, modifiers);
  }
  RecordingScreen driver_;
  ObjectId line_;
  std::vector<ObjectId> set_;
};

using Lines = std::vector<std::vector<double>>;

TEST_F(DragEditTest, EnterCyclesTheFiveModesAndRoundToStretch) {
  keys("\n\n\n\n\n");
  keys("\x03");
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"STRETCH", "MOVE", "ROTATE", "SCALE", "MIRROR", "STRETCH"}))
      << testing::printed_text();
  EXPECT_EQ(lines(), (Lines{{1, 1, 3, 1}})) << "nothing changed";
  EXPECT_EQ(g_drag_edit_mode, 0);
  EXPECT_EQ(g_command_nesting, 0);
  EXPECT_EQ(selected_key_point_in_list(set_), 0) << "the key points are unselected afterwards";
}

TEST_F(DragEditTest, EachModeTransformsFromThePickedPoint) {
  struct Case {
    const char* name;
    double px, py;  // the picked key point
    const char* keys;
    Lines want;
  } cases[] = {
      {"stretch the end", 3, 1, "5,4\n", {{1, 1, 5, 4}}},
      {"stretch by the midpoint moves it", 2, 1, "2,3\n", {{1, 3, 3, 3}}},
      {"move", 3, 1, "\n4,2\n", {{2, 2, 4, 2}}},
      {"a keyword chooses the mode", 3, 1, "MO\n4,2\n", {{2, 2, 4, 2}}},
      {"rotate about the end", 3, 1, "\n\n90\n", {{3, -1, 3, 1}}},
      {"scale about the start", 1, 1, "\n\n\n2\n", {{1, 1, 5, 1}}},
      {"scale by a reference", 1, 1, "\n\n\nR\n2\n4\n", {{1, 1, 5, 1}}},
      {"mirror about a vertical line", 1, 1, "\n\n\n\n1,3\n", {{1, 1, -1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh line each time.
    remove_key_points(ObjectId());
    line_ = line({1, 1, 0}, {3, 1, 0});
    set_ = {line_};
    ASSERT_EQ(key_points_of_entity(line_), 1);
    testing::printed_text().clear();
    keys(c.keys);
    EXPECT_EQ(run(c.px, c.py), 1);
    const EntityRecord e = read(line_);
    std::vector<double> got = {std::round(e.point1.x * 1e6) / 1e6, std::round(e.point1.y * 1e6) / 1e6,
                               std::round(e.point2.x * 1e6) / 1e6, std::round(e.point2.y * 1e6) / 1e6};
    std::vector<double> want = c.want[0];
    // A mirror or rotation may leave the ends either way round.
    std::vector<double> swapped = {want[2], want[3], want[0], want[1]};
    EXPECT_TRUE(got == want || got == swapped) << got[0] << "," << got[1] << " " << got[2] << "," << got[3] << "\n"
                                               << testing::printed_text();
    EXPECT_TRUE(g_events.empty()) << "answers left over";
    g_events.clear();
    // The key points follow the entity.
    EXPECT_NE(nodeAt(e.point2.x, e.point2.y), nullptr);
  }
}

// The modes tell what they did through the editing commands' events, as the commands do: a
// rotation, scale or mirror is announced with its matrix before the per-entity events, a stretch
// (which raises none of its own) announces its members and offset after it.
std::vector<EditEvent> g_seen_events;
std::vector<ObjectId> g_stretched;

TEST_F(DragEditTest, EachModeRaisesTheEventsOfItsCommand) {
  struct Case {
    const char* name;
    double px, py;
    const char* keys;
    int announced;       // the first event's kind
    bool per_entity;     // 13/4 for the line, then 13/2
    double rotation;     // of the announced matrix (degrees)
  } cases[] = {
      {"stretch", 3, 1, "5,4\n", kEventStretched, false, 0.0},
      {"rotate", 3, 1, "\n\n90\n", kEventRotate, true, 90.0},
      {"scale", 1, 1, "\n\n\n2\n", kEventScale, true, 0.0},
      {"mirror", 1, 1, "\n\n\n\n1,3\n", kEventMirror, true, 0.0},
  };
  // Every member counts as linked, so that the per-entity events are raised.
  g_edit_event_hooks.is_linked = [](ObjectId) { return 1; };
  g_edit_event_hooks.notify = [](const EditEvent& e) {
    g_seen_events.push_back(e);
    if (e.kind == kEventStretched && e.members) g_stretched = *e.members;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove_key_points(ObjectId());
    line_ = line({1, 1, 0}, {3, 1, 0});
    set_ = {line_};
    ASSERT_EQ(key_points_of_entity(line_), 1);
    g_seen_events.clear();
    g_stretched.clear();
    keys(c.keys);
    EXPECT_EQ(run(c.px, c.py), 1);
    ASSERT_FALSE(g_seen_events.empty());
    const EditEvent& first = g_seen_events.front();
    EXPECT_EQ(first.kind, c.announced);
    if (c.announced == kEventRotate) {
      EXPECT_NEAR(std::atan2(first.matrix.m[1][0], first.matrix.m[0][0]) * 180.0 / 3.14159265358979323846, c.rotation,
                  1e-9);
    }
    if (c.announced == kEventScale) {
      EXPECT_NEAR(std::hypot(first.matrix.m[0][0], first.matrix.m[1][0]), 2.0, 1e-9);
    }
    if (c.per_entity) {
      ASSERT_GE(g_seen_events.size(), 3u);
      EXPECT_EQ(g_seen_events[1].kind, kEventChanged);
      EXPECT_EQ(g_seen_events[1].sub_kind, kChangedLinkedTransformed);
      EXPECT_EQ(g_seen_events[1].first, line_);
      EXPECT_EQ(g_seen_events[2].sub_kind, kChangedComplete);
    } else {
      // The stretch: its only event, after the line was stretched, with the offset of the drag.
      EXPECT_EQ(g_seen_events.size(), 1u);
      EXPECT_EQ(g_stretched, std::vector<ObjectId>{line_});
      EXPECT_NEAR(first.matrix.m[0][3], 2.0, 1e-9);
      EXPECT_NEAR(first.matrix.m[1][3], 3.0, 1e-9);
      EXPECT_NEAR(read(line_).point2.y, 4.0, 1e-9);
    }
  }
  g_edit_event_hooks = EditEventHooks{};
}

TEST_F(DragEditTest, MultipleCopiesSnapToMultiplesOfTheFirstOffset) {
  // Move mode, copies on; the first copy 2 to the right, the next answers snap to 4 and 6.
  keys("\nC\n5,1\n7.3,1.4\n8.8,0.7\n\n");
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(lines(), (Lines{{1, 1, 3, 1}, {3, 1, 5, 1}, {5, 1, 7, 1}, {7, 1, 9, 1}})) << testing::printed_text();
  EXPECT_NE(testing::printed_text().find("** MOVE (multiple) **"), std::string::npos);
}

TEST_F(DragEditTest, RotatedCopiesSnapToMultiplesOfTheFirstAngle) {
  keys("\n\nC\n90\n170\n\n");
  EXPECT_EQ(run(1, 1), 1);
  EXPECT_EQ(lines(), (Lines{{1, 1, -1, 1}, {1, 1, 1, 3}, {1, 1, 3, 1}})) << testing::printed_text();
}

TEST_F(DragEditTest, TheCopyModifierCopiesAtOnce) {
  keys("\n");           // to move mode
  pick(5, 2, kModifierSecond);  // held control: a copy at once, copies on
  keys("\n");           // with copies on, Enter leaves
  EXPECT_EQ(run(3, 1), 1);
  const Lines got = lines();
  ASSERT_EQ(got.size(), 2u) << testing::printed_text();
  EXPECT_EQ(got[0], (std::vector<double>{1, 1, 3, 1})) << "the original stays";
  EXPECT_NEAR(got[1][2], 5.0, 0.1);
  EXPECT_NEAR(got[1][3], 2.0, 0.1);
}

TEST_F(DragEditTest, MirrorLineOfOnePointIsRefusedAndAskedAgain) {
  keys("\n\n\n\n1,1\n1,3\n");
  EXPECT_EQ(run(1, 1), 1);
  EXPECT_NE(testing::printed_text().find("The second point of the mirror line lies on the base point."),
            std::string::npos)
      << testing::printed_text();
  const EntityRecord e = read(line_);
  EXPECT_NEAR(e.point2.x, -1.0, 1e-9);
}

TEST_F(DragEditTest, NewBasePointMovesFromIt) {
  keys("\nB\n0,0\n1,1\n");  // move, from a base at the origin by (1, 1)
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(lines(), (Lines{{2, 2, 4, 2}})) << testing::printed_text();
}

TEST_F(DragEditTest, TheAddModifierOnlyTogglesTheKeyPoint) {
  KeyPointNode* end = nodeAt(3, 1);
  ASSERT_NE(end, nullptr);
  set_.clear();
  EXPECT_EQ(run(3, 1, kDragEditAddModifier), 0);
  EXPECT_EQ(key_point_is_selected(end), 1);
  EXPECT_EQ(set_, std::vector<ObjectId>{line_}) << "its owner joins the set";
  EXPECT_EQ(run(3, 1, kDragEditAddModifier), 0);
  EXPECT_EQ(key_point_is_selected(end), 0);
  EXPECT_EQ(lines(), (Lines{{1, 1, 3, 1}}));
  // A pick away from the selected key points stretches only those: the picked point is the base.
  select_key_point(nodeAt(1, 1));
  keys("4,3\n");
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(lines(), (Lines{{2, 3, 3, 1}})) << testing::printed_text();
  // Both ends added, then stretched together: the line moves whole.
  EXPECT_EQ(run(2, 3, kDragEditAddModifier), 0);
  EXPECT_EQ(run(3, 1, kDragEditAddModifier), 0);
  keys("4,3\n");
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(lines(), (Lines{{3, 5, 4, 3}})) << testing::printed_text();
}

// The command loop hands a pick at the prompt to the pre-selection; on a marker of a shown key
// point it starts the editor over the pre-selected objects, which stay pre-selected with their
// key points at the new places.
TEST_F(DragEditTest, APickOnAMarkerAtThePromptEditsThePreselection) {
  remove_key_points(ObjectId());
  install_prompt_pick();
  install_drag_edit();
  const PromptPickHandler handler = set_prompt_pick_handler(nullptr);
  set_prompt_pick_handler(handler);
  ASSERT_NE(handler, nullptr);
  apply_selection_option('Q', nullptr, nullptr);
  temp_list_append(&g_preselection, line_, viewport_set_of_all_views(), nullptr, 1);
  apply_selection_option('H', nullptr, nullptr);
  ASSERT_EQ(g_key_points_shown, 1);
  ASSERT_NE(nodeAt(3, 1), nullptr);
  keys("5,4\n");
  EXPECT_EQ(handler(3, 1, 0, 0), 1);
  EXPECT_EQ(lines(), (Lines{{1, 1, 5, 4}})) << testing::printed_text();
  EXPECT_EQ(apply_selection_option('Q', nullptr, nullptr), 1) << "the line stays pre-selected";
  // A redrawn view gets the markers again: three outlines of four sides.
  testing::clear_recorded_display_calls();
  apply_selection_option('R', nullptr, nullptr);
  int sides = 0;
  for (const std::string& c : testing::recorded_display_calls()) {
    int x1, y1, x2, y2, colour;
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &x1, &y1, &x2, &y2, &colour) == 5 &&
        colour == g_key_point_unselected_colour)
      ++sides;
  }
  EXPECT_EQ(sides, 12);
  EXPECT_NE(nodeAt(5, 4), nullptr) << "its key points follow it";
  EXPECT_EQ(nodeAt(3, 1), nullptr);
  apply_selection_option('Z', nullptr, nullptr);
  EXPECT_TRUE(key_point_nodes().empty()) << "clearing the pre-selection takes its key points";
}

// A spline-fit polyline shows the key points of its frame; stretching one of them moves that
// frame vertex and the curve is fitted again through the moved frame.
TEST_F(DragEditTest, StretchingASplineFrameRefitsTheCurve) {
  remove_key_points(ObjectId());
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId head = g_current_entity_id;
  for (const Point3& p : {Point3{2, 2, 0}, Point3{4, 5, 0}, Point3{6, 2, 0}, Point3{8, 5, 0}}) {
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = p;
    ASSERT_EQ(append_current_entity(), 0);
  }
  g_current_entity.type = kCoreSequenceEnd;
  ASSERT_EQ(append_current_entity(), 0);
  seek_current_entity(head);
  ASSERT_EQ(fit_curve_to_polyline(), 0);
  close_current_entity();
  ASSERT_EQ(key_points_of_entity(head), 1);
  ASSERT_NE(nodeAt(8, 5), nullptr) << "the frame's last vertex has a key point";
  set_ = {head};
  keys("8,7\n");
  EXPECT_EQ(run(8, 5), 1);
  // The curve, which ends at the frame's last point, now ends at (8,7).
  std::vector<Point3> shown;
  seek_current_entity(head);
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) shown.push_back(g_current_entity.point2);
  close_current_entity();
  ASSERT_EQ(shown.size(), 9u) << testing::printed_text();
  EXPECT_NEAR(shown.back().x, 8, 1e-9);
  EXPECT_NEAR(shown.back().y, 7, 1e-9);
  EXPECT_NEAR(shown.front().x, 2, 1e-9);
}

// With group selection on, the other members of a pre-selected object's group join the
// pre-selection and show their key points too, and the editor works on the whole group.
TEST_F(DragEditTest, GroupMembersJoinThePreselectionWithTheirKeyPoints) {
  remove_key_points(ObjectId());
  const ObjectId other = line({1, 4, 0}, {3, 4, 0});
  ASSERT_EQ(make_named_group("PAIR", nullptr, {line_, other}, nullptr), StatusOk);
  g_group_selection = 1;
  apply_selection_option('Q', nullptr, nullptr);
  temp_list_append(&g_preselection, line_, viewport_set_of_all_views(), nullptr, 1);
  apply_selection_option('H', nullptr, nullptr);
  TempListEntry e;
  e.id = other;
  EXPECT_TRUE(temp_list_contains(&g_preselection, e)) << "the group's other member is pre-selected";
  ASSERT_NE(nodeAt(3, 4), nullptr) << "and shows its key points";
  install_prompt_pick();
  install_drag_edit();
  const PromptPickHandler handler = set_prompt_pick_handler(nullptr);
  set_prompt_pick_handler(handler);
  keys("\n4,3\n");  // move mode: both move by (1, 2)
  EXPECT_EQ(handler(3, 1, 0, 0), 1);
  EXPECT_EQ(lines(), (Lines{{2, 3, 4, 3}, {2, 6, 4, 6}})) << testing::printed_text();
  g_group_selection = 0;
  apply_selection_option('Z', nullptr, nullptr);
}

// A user break while key points are computed takes every key point away and empties both sets;
// the next refresh goes on without a complaint.
TEST_F(DragEditTest, ABreakWhileKeyPointsAreComputedEmptiesTheSets) {
  remove_key_points(ObjectId());
  apply_selection_option('Q', nullptr, nullptr);
  temp_list_append(&g_preselection, line_, viewport_set_of_all_views(), nullptr, 1);
  request_cancel();
  apply_selection_option('H', nullptr, nullptr);
  EXPECT_TRUE(key_point_nodes().empty());
  EXPECT_EQ(apply_selection_option('Q', nullptr, nullptr), 0) << "the pre-selection is empty";
  temp_list_append(&g_preselection, line_, viewport_set_of_all_views(), nullptr, 1);
  apply_selection_option('Z', nullptr, nullptr);
  apply_selection_option('H', nullptr, nullptr);
  EXPECT_TRUE(key_point_nodes().empty());
}

// An entity written back while it is pre-selected gets its key points where it is now; the
// entity the caller had current stays current.
TEST_F(DragEditTest, AWrittenBackEntityTakesItsKeyPointsAlong) {
  remove_key_points(ObjectId());
  apply_selection_option('Q', nullptr, nullptr);
  temp_list_append(&g_preselection, line_, viewport_set_of_all_views(), nullptr, 1);
  apply_selection_option('H', nullptr, nullptr);
  ASSERT_NE(nodeAt(3, 1), nullptr);
  seek_current_entity(line_);
  g_current_entity.point2 = {6, 2, 0};
  update_current_entity();
  seek_current_entity(line_);
  apply_selection_option('U', nullptr, nullptr);
  EXPECT_EQ(g_current_entity_id, line_) << "the caller's entity is current again";
  EXPECT_EQ(g_current_entity.point2.x, 6.0);
  close_current_entity();
  EXPECT_EQ(nodeAt(3, 1), nullptr);
  EXPECT_NE(nodeAt(6, 2), nullptr);
  EXPECT_NE(nodeAt(3.5, 1.5), nullptr) << "the new midpoint";
  // Taking in new sets (as an application does) moves the key points to the new members.
  const ObjectId other = line({1, 6, 0}, {2, 7, 0});
  TempList key_points_list, preselected;
  open_temp_list(&key_points_list);
  open_temp_list(&preselected);
  temp_list_append(&preselected, other, viewport_set_of_all_views(), nullptr, 0);
  apply_selection_option('S', &key_points_list, &preselected);
  EXPECT_EQ(nodeAt(6, 2), nullptr) << "the line left both sets";
  EXPECT_NE(nodeAt(2, 7), nullptr);
  close_temp_list(&key_points_list);
  close_temp_list(&preselected);
  apply_selection_option('Z', nullptr, nullptr);
}

class DragEditUndoTest : public DragEditTest {
 protected:
  DragEditUndoTest() : DragEditTest(testing::DatabaseSetup{true, false, false}) {}
  void SetUp() override {
    DragEditTest::SetUp();
    set_undo_mode(2);
  }
};

TEST_F(DragEditUndoTest, UndoTakesBackTheLastCopyAndItsSnap) {
  // Move with copies: the first copy is taken back, and with it the spacing it set.
  keys("\nC\n5,1\nU\n7,1\n\n");
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(lines(), (Lines{{1, 1, 3, 1}, {5, 1, 7, 1}})) << testing::printed_text();
}

TEST_F(DragEditUndoTest, UndoPutsTheBasePointBack) {
  keys("\nB\n0,0\nU\n4,2\n");
  EXPECT_EQ(run(3, 1), 1);
  EXPECT_EQ(lines(), (Lines{{2, 2, 4, 2}})) << testing::printed_text();
}

}  // namespace
}  // namespace tracery
