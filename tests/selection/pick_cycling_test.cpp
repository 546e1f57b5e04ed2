// Picks and pick cycling driven by scripted pointer events over a drawing on the screen, its
// entities filed in the spatial index: the order in which a pick meets the objects under it
// (tree order or handle order by the entity-ordering setting), the pick boxes used up one object
// each, and cycling from object to object and from group to group, with wrap-round, cancel and
// the flags of the method entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/group_access.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "foundation/viewport_record.h"
#include "selection/object_selection.h"
#include "selection/selection_methods.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::g_selection_output;
using testing::SelectionTest;

constexpr int kWidth = 400;
constexpr int kHeight = 300;

std::string g_keys;
size_t g_key_at = 0;
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }

// What the pick-cycle set shows each time an answer is read while it has members.
std::vector<std::vector<ObjectId>> g_shown;
int answer_noting_shown(char* buffer, size_t size) {
  std::vector<ObjectId> members;
  int index = -1;
  TempListEntry e;
  if (!temp_list_has_no_stream(&g_pick_cycle_set))
    while (temp_list_step_next(&g_pick_cycle_set, &index, &e) == 0) members.push_back(e.id);
  if (!members.empty()) g_shown.push_back(members);
  return read_input_line(buffer, size);
}

class PickCyclingTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    install_selection_display_conversion();
    ASSERT_EQ(start_screen_views(), 0);
    ASSERT_NE(g_current_viewport, nullptr);
    // Three lines through (5, 4), drawn a, b, c; two short lines away from them.
    a_ = line(1, 1, 9, 7);
    b_ = line(1, 7, 9, 1);
    c_ = line(1, 4, 9, 4);
    d_ = line(1, 8.5, 2, 8.5);
    e_ = line(8, 8.5, 9, 8.5);
    file_drawing_entities();
    ASSERT_NE(g_index_root, nullptr);
    set_answer_source(answer_noting_shown);
    set_key_source(next_key);
  }
  void TearDown() override {
    set_key_source(nullptr);
    destroy_index_tree();
    g_display_driver = nullptr;
    SelectionTest::TearDown();
  }
  static void pixelOf(double x, double y, int* px, int* py) {
    ASSERT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, px, py), 0);
  }
  // Runs one selection: the events are posted, the keys typed after them.
  int run(int flags, const std::vector<std::pair<Point3, int>>& picks, const char* keys) {
    g_selection_output.clear();
    g_shown.clear();
    g_keys = keys;
    g_key_at = 0;
    for (const auto& [at, modifiers] : picks) {
      int px = 0, py = 0;
      pixelOf(at.x, at.y, &px, &py);
      post_pick_event(kDeviceMouse, px, py, modifiers);
    }
    return select_objects(flags, nullptr, kDefaultSelectionMask, nullptr, nullptr, nullptr);
  }
  RasterDisplayDriver driver_;
  ObjectId a_, b_, c_, d_, e_;
};

// In handle order a pick meets the object drawn last first; cycling goes on in that order and
// wraps round; Enter takes the one shown, a cancel takes none.
TEST_F(PickCyclingTest, CyclingFollowsThePickWalk) {
  g_entity_order_flags = kSelectionHandleOrderBit;
  const Point3 centre = {5.0, 4.0, 0.0};
  using V = std::vector<ObjectId>;
  struct Case {
    const char* name;
    int modifiers;      // of the first pick
    int further_picks;  // picks while cycling
    const char* keys;
    std::vector<V> shown;
    V selected;
  } cases[] = {
      {"plain pick takes the object drawn last", 0, 0, "\n", {}, {c_}},
      {"Enter at once takes the first", kModifierSecond, 0, "\n\n", {{c_}}, {c_}},
      {"one more pick shows the next", kModifierSecond, 1, "\n\n", {{c_}, {b_}}, {b_}},
      {"two more picks show the third", kModifierSecond, 2, "\n\n", {{c_}, {b_}, {a_}}, {a_}},
      {"after the last back to the first", kModifierSecond, 3, "\n\n", {{c_}, {b_}, {a_}, {c_}}, {c_}},
      {"a cancel takes none", kModifierSecond, 1, "\x03\n", {{c_}, {b_}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Point3, int>> picks = {{centre, c.modifiers}};
    for (int k = 0; k < c.further_picks; ++k) picks.push_back({centre, 0});
    const int n = run(0, picks, c.keys);
    EXPECT_EQ(n, static_cast<int>(c.selected.size())) << c.name << "\n" << g_selection_output;
    if (n > 0) {
      EXPECT_EQ(previous(), c.selected) << c.name;
    }
    EXPECT_EQ(g_shown, c.shown) << c.name;
    EXPECT_EQ(printed("Cycling ended."), c.modifiers != 0) << c.name;
    EXPECT_EQ(queued_event_count(), 0) << c.name;
    EXPECT_TRUE(temp_list_has_no_stream(&g_pick_cycle_set)) << c.name << ": the set outlived the selection";
  }
}

// Without the handle-order bit the walk goes through the index's tree, each node's chain before
// the nodes below it: a short line drawn last through the crossing lies deep in the tree and is
// met after the long lines; in handle order it is met first.
TEST_F(PickCyclingTest, TreeOrderAndHandleOrderOfThePickWalk) {
  const ObjectId short_line = line(4.9, 3.95, 5.1, 4.05);
  destroy_index_tree();
  file_drawing_entities();
  ASSERT_NE(g_index_root, nullptr);
  for (uint16_t bits : {uint16_t{0}, kSelectionHandleOrderBit}) {
    g_entity_order_flags = bits;
    ASSERT_EQ(run(0, {{{5, 4, 0}, kModifierSecond}, {{5, 4, 0}, 0}, {{5, 4, 0}, 0}, {{5, 4, 0}, 0}}, "\x03\n"), 0);
    ASSERT_EQ(g_shown.size(), 4u) << "order bits " << bits;
    if (bits) {
      EXPECT_EQ(g_shown, (std::vector<std::vector<ObjectId>>{{short_line}, {c_}, {b_}, {a_}}));
    } else {
      EXPECT_EQ(g_shown.back(), std::vector<ObjectId>{short_line});
    }
  }
}

// Each box of a multiple-point entry yields one object: three boxes at the crossing take the
// three lines (the box used up by one object no longer meets the next), and a box kept for every
// object (as cycling gathers its candidates) meets all three.
TEST_F(PickCyclingTest, EachPickBoxYieldsOneObjectUnlessTheBoxesAreKept) {
  for (uint16_t bits : {uint16_t{0}, kSelectionHandleOrderBit}) {
    g_entity_order_flags = bits;
    for (int with_index : {1, 0}) {
      IndexNode* root = g_index_root;
      if (!with_index) g_index_root = nullptr;
      const PixelRect at_crossing = pick_box_around_point({5, 4, 0});
      MethodEntry entry;
      entry.method = 4;
      entry.points = 4;
      entry.boxes = {at_crossing, at_crossing, pick_box_around_point({1.5, 8.5, 0}), at_crossing};
      std::vector<FoundObject> found;
      find_entry_objects(entry, &found);
      std::vector<ObjectId> got;
      for (const FoundObject& f : found) got.push_back(f.id);
      // In handle order the walk meets d, c, b, a (last drawn first); in tree order the same four.
      if (!bits) {
        const auto by_entry = [](ObjectId x, ObjectId y) { return x.entry() < y.entry(); };
        std::sort(got.begin(), got.end(), by_entry);
        std::vector<ObjectId> want = {d_, c_, b_, a_};
        std::sort(want.begin(), want.end(), by_entry);
        EXPECT_EQ(got, want) << "index " << with_index;
      } else {
        EXPECT_EQ(got, (std::vector<ObjectId>{d_, c_, b_, a_})) << "index " << with_index;
      }
      MethodEntry kept;
      kept.method = kMethodPick;
      kept.boxes = {at_crossing};
      kept.keep_pick_boxes = true;
      find_entry_objects(kept, &found);
      EXPECT_EQ(found.size(), 3u) << "bits " << bits << " index " << with_index;
      entry.boxes.resize(2);
      entry.method = entry.points = 2;
      find_entry_objects(entry, &found);
      EXPECT_EQ(found.size(), 2u) << "two boxes, two objects";
      g_index_root = root;
    }
  }
}

// With group selection on, an object of selectable groups is shown group by group, and the group
// shown when Enter is typed is the one taken; a lone object of a group still cycles.
TEST_F(PickCyclingTest, CyclingGoesFromGroupToGroup) {
  g_entity_order_flags = kSelectionHandleOrderBit;
  ObjectId west, east;
  ASSERT_EQ(make_named_group("WEST", nullptr, {b_, d_}, &west), StatusOk);
  ASSERT_EQ(make_named_group("EAST", nullptr, {b_, e_}, &east), StatusOk);
  const int16_t saved = g_group_selection;
  g_group_selection = 1;
  using V = std::vector<ObjectId>;
  struct Case {
    const char* name;
    Point3 at;
    int further_picks;
    std::vector<V> shown;
    V selected;  // in selection order
  } cases[] = {
      {"an object of no group first", {5, 4, 0}, 0, {{c_}}, {c_}},
      {"then its first group", {5, 4, 0}, 1, {{c_}, {b_, d_}}, {b_, d_}},
      {"then its second group", {5, 4, 0}, 2, {{c_}, {b_, d_}, {b_, e_}}, {b_, e_}},
      {"then the next object", {5, 4, 0}, 3, {{c_}, {b_, d_}, {b_, e_}, {a_}}, {a_}},
      {"round to the first again", {5, 4, 0}, 4, {{c_}, {b_, d_}, {b_, e_}, {a_}, {c_}}, {c_}},
      {"a lone object of one group still cycles", {1.5, 8.5, 0}, 0, {{b_, d_}}, {d_, b_}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Point3, int>> picks = {{c.at, kModifierSecond}};
    for (int k = 0; k < c.further_picks; ++k) picks.push_back({c.at, 0});
    const int n = run(0, picks, "\n\n");
    EXPECT_EQ(g_shown, c.shown) << c.name << "\n" << g_selection_output;
    EXPECT_EQ(n, static_cast<int>(c.selected.size())) << c.name << "\n" << g_selection_output;
    EXPECT_EQ(previous(), c.selected) << c.name;
  }
  g_group_selection = saved;
}

// The flags of the method entry: 0x400 makes a pick with the cycling modifier a plain pick, 0x4000
// answers a plain pick with its own method; a shift pick chosen by cycling takes the object out.
TEST_F(PickCyclingTest, FlagsOfTheMethodEntryAndTheShiftedCycle) {
  g_entity_order_flags = kSelectionHandleOrderBit;
  EXPECT_EQ(run(kMethodNoCycling, {{{5, 4, 0}, kModifierSecond}}, "\n"), 1);
  EXPECT_FALSE(printed("Cycling ended.")) << g_selection_output;
  EXPECT_EQ(previous(), std::vector<ObjectId>{c_});

  EXPECT_EQ(run(kMethodFlagPlainPicks | kSelectOneStep, {{{5, 4, 0}, 0}}, ""), 1);
  EXPECT_EQ(g_selection_method, kMethodFlaggedPick);
  EXPECT_EQ(previous(), std::vector<ObjectId>{c_});

  // A shifted cycling pick takes out the object chosen: after c was picked, cycling on to a and
  // taking it removes nothing; taking c at once removes it.
  EXPECT_EQ(run(0, {{{5, 4, 0}, 0}, {{5, 4, 0}, kModifierSecond | kModifierFirst}, {{5, 4, 0}, 0}, {{5, 4, 0}, 0}},
                "\n\n"),
            1);
  EXPECT_EQ(g_shown, (std::vector<std::vector<ObjectId>>{{c_}, {b_}, {a_}}));
  EXPECT_EQ(previous(), std::vector<ObjectId>{c_}) << g_selection_output;
  EXPECT_EQ(run(0, {{{5, 4, 0}, 0}, {{5, 4, 0}, kModifierSecond | kModifierFirst}}, "\n\n"), 0);
  EXPECT_TRUE(printed("1 removed")) << g_selection_output;
}

}  // namespace
}  // namespace tracery
