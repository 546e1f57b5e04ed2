#include "display/regeneration.h"

#include <algorithm>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/table_records.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/null_display_driver.h"
#include "display/display_files.h"
#include "display/entity_redraw.h"
#include "display/raster_display_driver.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "display/view_change.h"
#include "fake_index_entities.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/linked_lists.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/raster_surface.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

constexpr int kSide = 128;

// A small raster per view: every vector the replay sink receives is drawn into it.
struct Raster {
  std::vector<int> pixels = std::vector<int>(kSide * kSide, -1);
  bool operator==(const Raster&) const = default;
};
std::map<const ViewportRecord*, Raster> g_rasters;
std::vector<std::pair<const ViewportRecord*, int>> g_highlight_seen;  // view, highlight mode
std::string g_printed;

void rasterise(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour) {
  Raster& r = g_rasters[&view];
  const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
  for (int s = 0; s <= steps; ++s) {
    const int x = steps ? x1 + (x2 - x1) * s / steps : x1;
    const int y = steps ? y1 + (y2 - y1) * s / steps : y1;
    if (x >= 0 && x < kSide && y >= 0 && y < kSide) r.pixels[static_cast<size_t>(y * kSide + x)] = colour;
  }
  g_highlight_seen.emplace_back(&view, g_display_highlight);
}

void capture_print(const char* text) { g_printed += text; }

std::map<std::pair<size_t, const ViewportRecord*>, int32_t> g_positions;
int32_t fake_position(ObjectId id, const ViewportRecord& view) {
  auto it = g_positions.find({index_of(id), &view});
  return it == g_positions.end() ? 0 : it->second;
}

const ViewportRecord* g_break_view = nullptr;
int g_break_polls = 0;
int break_in_view() {
  if (g_current_viewport != g_break_view) return 0;
  ++g_break_polls;
  return 1;
}

class RegenerationTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    install_fake_index_entities();
    g_rasters.clear();
    g_positions.clear();
    g_highlight_seen.clear();
    g_printed.clear();
    g_break_view = nullptr;
    g_break_polls = 0;
    set_output_sink(capture_print);
    g_display_replay_sink = DisplayReplaySink{rasterise, nullptr};
    g_regeneration_hooks.entity_position = fake_position;
    // The views' query boxes are set by the tests (these views have no view transformation).
    g_regeneration_hooks.refresh_region = [](ViewportRecord&) {};
    for (auto& v : views_) ASSERT_EQ(prepare_view_display_file(v), kDisplayOk);
    build_index_tree();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    destroy_index_tree();
    for (auto& v : views_) delete_view_scratch_file(v);
    g_viewport_list = nullptr;
    g_current_viewport = nullptr;
    TraceryTest::TearDown();
  }
  // The grid box of a device rectangle (the fake grid is the device grid).
  static GridBox gridOf(int x1, int y1, int x2, int y2) {
    return box_of(static_cast<uint32_t>(std::min(x1, x2)), static_cast<uint32_t>(std::min(y1, y2)),
                  static_cast<uint32_t>(std::max(x1, x2)), static_cast<uint32_t>(std::max(y1, y2)));
  }
  // A line: placed in the index and written into every view whose box it reaches, which draws
  // it at once (the direct drawing).
  size_t addLine(int x1, int y1, int x2, int y2, int16_t colour, size_t view_count) {
    const size_t i = place_fake_entity(gridOf(x1, y1, x2, y2), g_fakes.size() + 1);
    for (size_t v = 0; v < view_count; ++v) {
      const GridBox& vb = views_[v].index_state.member.box;
      const GridBox& eb = g_fakes[i].box;
      if (vb.high[0] < eb.low[0] || eb.high[0] < vb.low[0] || vb.high[1] < eb.low[1] || eb.high[1] < vb.low[1]) continue;
      begin_display_entity(views_[v], 0, colour);
      write_display_vector(views_[v], kDisplayVector, x1, y1, x2, y2);
      end_display_records(views_[v]);
      g_positions[{i, &views_[v]}] = views_[v].display_file.entity_position;
    }
    return i;
  }
  ViewportRecord* chainOf(size_t n) {
    for (size_t v = 0; v < n; ++v) views_[v].next_work = v + 1 < n ? &views_[v + 1] : nullptr;
    return &views_[0];
  }
  ViewportRecord views_[4] = {};
};

void clear_rasters() {
  for (auto& [view, raster] : g_rasters) raster = Raster{};
}

TEST_F(RegenerationTest, ReplayGivesTheSamePixelsAsDirectDrawing) {
  for (size_t n : {1u, 4u}) {
    // One view sees the whole grid; four views see a quadrant each.
    for (size_t v = 0; v < n; ++v) {
      const uint32_t x0 = n == 1 ? 0 : (v % 2) * 64, y0 = n == 1 ? 0 : (v / 2) * 64;
      views_[v].index_state.member.box = box_of(x0, y0, x0 + (n == 1 ? 127 : 63), y0 + (n == 1 ? 127 : 63));
    }
    for (int k = 0; k < 60; ++k) {
      const int x = (k * 37) % 120, y = (k * 53) % 120;
      addLine(x, y, (x + k * 7) % 128, (y + 40) % 128, static_cast<int16_t>(1 + k % 7), n);
    }
    const auto direct = g_rasters;
    clear_rasters();
    EXPECT_EQ(regenerate_views(nullptr, chainOf(n), nullptr), 1);
    EXPECT_EQ(g_regeneration_done, 1);
    EXPECT_EQ(g_regeneration_ran, 1);
    for (size_t v = 0; v < n; ++v) {
      ASSERT_EQ(direct.count(&views_[v]), 1u);
      EXPECT_TRUE(g_rasters[&views_[v]] == direct.at(&views_[v])) << n << " views, view " << v;
    }
    // An erased entity is left out of the next replay.
    const size_t erased = 0;
    g_fakes[erased].record.flags |= kCoreErased;
    reindex_entity_by_id(id_of(erased));
    const long before = g_regeneration_records;
    clear_rasters();
    regenerate_views(nullptr, chainOf(n), nullptr);
    EXPECT_LT(g_regeneration_records, before) << n;
    for (auto& v : views_) ASSERT_EQ(prepare_view_display_file(v), kDisplayOk);
    destroy_index_tree();
    build_index_tree();
    g_fakes.clear();
    g_positions.clear();
    g_rasters.clear();
  }
}

// The entities the regeneration asks each view's position of, in the order asked.
std::map<const ViewportRecord*, std::vector<size_t>> g_asked;
int32_t note_position(ObjectId id, const ViewportRecord& view) {
  g_asked[&view].push_back(index_of(id));
  return 0;
}

// Many views in one shared walk, some with the same box (they share a walk member): each view
// is given exactly the entities whose boxes its box meets, in the walk's order.
TEST_F(RegenerationTest, SharedWalkOfManyViewsGivesEachViewTheEntitiesItSees) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<uint32_t> coord(0, 1u << 20);
  for (int i = 0; i < 400; ++i) {
    const uint32_t x = coord(rng), y = coord(rng);
    place_fake_entity(box_of(x, y, x + coord(rng) / 32, y + coord(rng) / 32), static_cast<uint64_t>(i + 1));
  }
  std::vector<GridBox> distinct;
  for (int v = 0; v < 64; ++v) {
    const uint32_t x = coord(rng), y = coord(rng);
    distinct.push_back(box_of(x, y, x + coord(rng) / (v % 4 + 1), y + coord(rng) / (v % 3 + 1)));
  }
  distinct[5] = g_index_default_box;
  distinct[9] = box_of(1u << 19, 0, 1u << 19, 1u << 20);  // on a split line
  std::vector<GridBox> twice(distinct.begin(), distinct.begin() + 32);
  twice.insert(twice.end(), distinct.begin(), distinct.begin() + 32);
  const std::pair<const char*, std::vector<GridBox>> layouts[] = {
      {"64 boxes", distinct}, {"32 boxes twice", twice}, {"two boxes", {distinct[0], distinct[5]}}};
  // The walk's order: every entity, as a walk that prunes nothing gives them.
  std::vector<size_t> order;
  {
    ViewportRecord all;
    all.index_state.member.box = g_index_default_box;
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    for (ObjectId e = begin_index_query(&query, &all, 0, 0, &record, &id); !e.isNull();
         e = index_query_next(&query, &record, &id))
      order.push_back(index_of(e));
    end_index_query(&query);
  }
  ASSERT_EQ(order.size(), g_fakes.size());
  g_regeneration_hooks.entity_position = note_position;
  for (const auto& [name, boxes] : layouts) {
    std::vector<ViewportRecord> views(boxes.size());
    for (size_t v = 0; v < views.size(); ++v) {
      views[v].index_state.member.box = boxes[v];
      views[v].next_work = v + 1 < views.size() ? &views[v + 1] : nullptr;
    }
    g_asked.clear();
    EXPECT_EQ(regenerate_views(nullptr, &views[0], nullptr), 1) << name;
    for (size_t v = 0; v < views.size(); ++v) {
      std::vector<size_t> want;
      for (size_t i : order) {
        const GridBox& eb = g_fakes[i].box;
        if (boxes[v].high[0] < eb.low[0] || eb.high[0] < boxes[v].low[0] || boxes[v].high[1] < eb.low[1] ||
            eb.high[1] < boxes[v].low[1])
          continue;
        want.push_back(i);
      }
      EXPECT_EQ(g_asked[&views[v]], want) << name << ", view " << v;
    }
  }
}

TEST_F(RegenerationTest, BreakKeepsEarlierViewsCompleteAndReportsOnce) {
  for (size_t v = 0; v < 2; ++v) views_[v].index_state.member.box = box_of(0, 0, 127, 127);
  for (int k = 0; k < 80; ++k) addLine(k, 0, k, 100, 3, 2);
  const auto direct = g_rasters;
  clear_rasters();
  g_break_view = &views_[1];
  g_regeneration_hooks.poll_break = break_in_view;
  EXPECT_EQ(regenerate_views(nullptr, chainOf(2), nullptr), 0);
  EXPECT_TRUE(g_rasters[&views_[0]] == direct.at(&views_[0]));
  EXPECT_FALSE(g_rasters[&views_[1]] == direct.at(&views_[1]));
  EXPECT_EQ(g_break_polls, 1);
  const std::string message = lookup_message(kRegenerationBreakGroup, kRegenerationBreakId);
  EXPECT_EQ(g_printed, message + "\n");
  EXPECT_EQ(views_[0].being_regenerated, 0);
  EXPECT_EQ(views_[1].being_regenerated, 0);
  EXPECT_EQ(g_regenerating_views, nullptr);
}

TEST_F(RegenerationTest, EmptyChainsAndInteractiveViewingDoNothing) {
  views_[0].index_state.member.box = box_of(0, 0, 127, 127);
  addLine(1, 1, 50, 50, 2, 1);
  clear_rasters();
  EXPECT_EQ(regenerate_views(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_regeneration_ran, 0);
  g_interactive_view_flags = 1;
  EXPECT_EQ(regenerate_views(nullptr, chainOf(1), nullptr), 0);
  EXPECT_EQ(g_interactive_view_flags, 3);
  EXPECT_TRUE(g_rasters[&views_[0]] == Raster{});
  g_interactive_view_flags = 0;
  EXPECT_EQ(regenerate_views(nullptr, chainOf(1), nullptr), 1);
  EXPECT_FALSE(g_rasters[&views_[0]] == Raster{});
}

TEST_F(RegenerationTest, RedrawAndRegenCommandsSkipViewsBeingRegenerated) {
  for (size_t v = 0; v < 2; ++v) views_[v].index_state.member.box = box_of(0, 0, 127, 127);
  addLine(1, 1, 50, 50, 2, 2);
  views_[0].next_viewport = &views_[1];
  views_[1].next_viewport = nullptr;
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[1];
  clear_rasters();
  EXPECT_EQ(redisplay_current_view_command(), 1);
  EXPECT_TRUE(g_rasters[&views_[0]] == Raster{});
  EXPECT_FALSE(g_rasters[&views_[1]] == Raster{});
  clear_rasters();
  EXPECT_EQ(regenerate_all_views(), 1);
  EXPECT_FALSE(g_rasters[&views_[0]] == Raster{});
  EXPECT_FALSE(g_rasters[&views_[1]] == Raster{});
  // While view 1 is being regenerated by a caller, neither command replays it.
  clear_rasters();
  views_[1].next_work = nullptr;
  g_regenerating_views = &views_[1];
  EXPECT_EQ(redisplay_current_view_command(), 0);
  regenerate_all_views();
  EXPECT_TRUE(g_rasters[&views_[1]] == Raster{});
  EXPECT_FALSE(g_rasters[&views_[0]] == Raster{});
}

// The third chain: a view that the driver restores from its own display list is not replayed;
// one it cannot restore is. In sheet mode a view overlapping a view of the chains is replayed too.
TEST_F(RegenerationTest, ThirdChainReplaysOnlyTheViewsTheDriverCannotRestore) {
  const int32_t boxes[3][4] = {{0, 63, 63, 0}, {32, 100, 100, 32}, {110, 127, 127, 110}};
  for (size_t v = 0; v < 3; ++v) {
    views_[v].index_state.member.box = box_of(0, 0, 127, 127);
    for (int k = 0; k < 4; ++k) views_[v].pixel_box[k] = boxes[v][k];
    views_[v].next_viewport = v + 1 < 3 ? &views_[v + 1] : nullptr;
  }
  addLine(1, 1, 50, 50, 2, 3);
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[0];
  static int restored_calls;
  static std::vector<const ViewportRecord*> cleared;
  g_regeneration_hooks.clear_view = [](ViewportRecord& view) { cleared.push_back(&view); };
  struct Case {
    const char* what;
    int16_t tiled;
    int16_t lists;           // the driver keeps display lists of the views
    int16_t stale;           // view 1's list needs a regeneration
    std::vector<size_t> third;
    std::vector<bool> replayed;
    std::vector<size_t> cleared_views;  // the views cleared before their replay
  } cases[] = {
      {"no lists, one view", 1, 0, 0, {1}, {false, true, false}, {1}},
      {"no lists, every view", 1, 0, 0, {0, 1, 2}, {true, true, true}, {0, 1, 2}},
      {"lists, every view", 1, 1, 0, {0, 1, 2}, {false, false, false}, {}},
      {"lists, every view, one stale", 1, 1, 1, {0, 1, 2}, {true, true, true}, {0, 1, 2}},
      {"lists, one view", 1, 1, 0, {1}, {false, false, false}, {}},
      {"lists, the stale view", 1, 1, 1, {1}, {false, true, false}, {1}},
      // View 0 overlaps view 1: it is replayed over its image, not cleared.
      {"sheet mode, no lists", 0, 0, 0, {1}, {true, true, false}, {1}},
  };
  // A screen-less driver that restores the views it keeps from its display lists.
  struct RestoringDriver : NullDisplayDriver {
    RestoringDriver() { offer(kServiceRegenerateFromList); }
    intptr_t regenerateFromList(int, int) override {
      ++restored_calls;
      return 0;
    }
  } driver;
  g_display_driver = &driver;
  struct Release {
    ~Release() { g_display_driver = nullptr; }
  } release;
  for (const Case& c : cases) {
    g_tiled_mode = c.tiled;
    g_display_lists = c.lists;
    restored_calls = 0;
    for (size_t v = 0; v < 3; ++v) {
      views_[v].driver_window.list_kept = c.lists;
      views_[v].driver_window.needs_regeneration = v == 1 ? c.stale : 0;
    }
    for (size_t k = 0; k < c.third.size(); ++k)
      views_[c.third[k]].next_work = k + 1 < c.third.size() ? &views_[c.third[k + 1]] : nullptr;
    clear_rasters();
    cleared.clear();
    EXPECT_EQ(regenerate_views(nullptr, nullptr, &views_[c.third[0]]), 1) << c.what;
    std::vector<const ViewportRecord*> expected_cleared;
    for (size_t v : c.cleared_views) expected_cleared.push_back(&views_[v]);
    std::sort(cleared.begin(), cleared.end());
    std::sort(expected_cleared.begin(), expected_cleared.end());
    EXPECT_EQ(cleared, expected_cleared) << c.what;
    for (size_t v = 0; v < 3; ++v)
      EXPECT_EQ(!(g_rasters[&views_[v]] == Raster{}), c.replayed[v]) << c.what << " view " << v;
    // The driver is asked to restore a view it keeps; a stale one it is not asked for.
    if (c.lists && c.third.size() == 1) {
      EXPECT_EQ(restored_calls > 0, c.stale == 0) << c.what;
    }
    EXPECT_EQ(g_current_viewport, &views_[0]) << c.what;
    EXPECT_EQ(g_regenerating_views, nullptr) << c.what;
  }
}

// The screen of the partial-replay test: the views' integers are its pixels.
RasterScreenDriver* g_partial_screen = nullptr;
std::map<const ViewportRecord*, int> g_vectors_drawn;
void draw_on_screen(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour) {
  ++g_vectors_drawn[&view];
  g_partial_screen->vector(x1, y1, x2, y2, colour);
}

// In sheet mode a view that overlaps the chains' views only in part is replayed only there: its
// entities under the overlap, held inside it by the driver's clip rectangle. The picture after
// the regeneration is the very picture drawn whole before it, though an entity replayed crosses
// a later one outside the overlap, which is not replayed.
TEST_F(RegenerationTest, AViewOverlappedInPartIsReplayedUnderTheOverlapAloneWithThePictureUnchanged) {
  // A raster screen whose views are cleared by erasing their pixel boxes.
  struct ErasingScreen : RasterScreenDriver {
    ErasingScreen() { offer(kServiceErasePixelBox); }
    const char* name() const override { return "erasing raster"; }
    void erasePixelBox(int x1, int y1, int x2, int y2) override { box(x1, y1, x2, y2, 0, 0, 1, kBoxFillMode); }
  } screen;
  ASSERT_EQ(screen.openScreen(kSide, kSide), 0);
  g_partial_screen = &screen;
  g_display_driver = &screen;
  g_display_replay_sink = DisplayReplaySink{draw_on_screen, nullptr};
  // View 0 covers pixels 0..63, view 1 32..100: they overlap in 32..63.
  const int32_t boxes[2][4] = {{0, 63, 63, 0}, {32, 100, 100, 32}};
  for (size_t v = 0; v < 2; ++v) {
    for (int k = 0; k < 4; ++k) views_[v].pixel_box[k] = boxes[v][k];
    views_[v].index_state.member.box = box_of(boxes[v][0], boxes[v][3], boxes[v][2], boxes[v][1]);
    views_[v].next_viewport = v == 0 ? &views_[1] : nullptr;
    views_[v].screen_width = views_[v].screen_height = kSide;
  }
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[0];
  g_tiled_mode = 0;
  g_display_lists = 0;
  g_multiple_viewports = 1;
  // The part's query box is the grid under it.
  g_regeneration_hooks.clear_view = [](ViewportRecord& view) {
    g_current_viewport = &view;
    clear_viewport();
  };
  g_regeneration_hooks.rect_region = [](ViewportRecord& view, const int32_t rect[4]) {
    view.index_state.member.box = gridOf(rect[0], rect[1], rect[2], rect[3]);
  };
  // In view 0: a line reaching into the overlap, then a later one crossing it at (10, 40)
  // outside the overlap. In view 1: a line outside the overlap.
  addLine(1, 40, 60, 40, 1, 1);
  addLine(10, 30, 10, 50, 2, 1);
  addLine(70, 70, 90, 90, 3, 2);
  const RasterSurface drawn = screen.surface();
  ASSERT_EQ(drawn.pixel(10, 40), 2);
  g_vectors_drawn.clear();
  views_[1].next_work = nullptr;
  EXPECT_EQ(regenerate_views(nullptr, nullptr, &views_[1]), 1);
  // View 0 replayed its line under the overlap alone.
  EXPECT_EQ(g_vectors_drawn[&views_[0]], 1);
  EXPECT_EQ(g_vectors_drawn[&views_[1]], 1);
  EXPECT_TRUE(screen.surface().pixels() == drawn.pixels()) << "pixel (10, 40) is " << int(screen.surface().pixel(10, 40));
  EXPECT_EQ(g_replay_pixel_limit_on, 0);
  g_display_driver = nullptr;
  g_partial_screen = nullptr;
}

// Command 136 passes every view that is not being regenerated as the third chain.
TEST_F(RegenerationTest, StaleViewsCommandSkipsTheViewsBeingRegenerated) {
  for (size_t v = 0; v < 2; ++v) views_[v].index_state.member.box = box_of(0, 0, 127, 127);
  addLine(1, 1, 50, 50, 2, 2);
  views_[0].next_viewport = &views_[1];
  views_[1].next_viewport = nullptr;
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[0];
  clear_rasters();
  EXPECT_EQ(regenerate_stale_views_command(), 1);
  EXPECT_FALSE(g_rasters[&views_[0]] == Raster{});
  EXPECT_FALSE(g_rasters[&views_[1]] == Raster{});
  clear_rasters();
  views_[0].next_work = nullptr;
  g_regenerating_views = &views_[0];
  EXPECT_EQ(regenerate_stale_views_command(), 1);
  EXPECT_TRUE(g_rasters[&views_[0]] == Raster{});
  EXPECT_FALSE(g_rasters[&views_[1]] == Raster{});
}

TEST_F(RegenerationTest, HighlightEraseAndRedrawOfOneEntity) {
  for (size_t v = 0; v < 2; ++v) views_[v].index_state.member.box = box_of(0, 0, 127, 127);
  const size_t a = addLine(10, 10, 10, 60, 2, 2);
  const size_t b = addLine(20, 10, 20, 60, 4, 2);
  views_[0].next_viewport = &views_[1];
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[1];
  const auto drawn = g_rasters;
  g_highlight_seen.clear();
  ViewportSet* set = highlight_entity(id_of(a));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 1);
  EXPECT_EQ(set->member(0), &views_[1]);
  ASSERT_FALSE(g_highlight_seen.empty());
  for (const auto& [view, mode] : g_highlight_seen) {
    EXPECT_EQ(view, &views_[1]);
    EXPECT_EQ(mode, kReplayHighlight);
  }
  g_highlight_seen.clear();
  unhighlight_entity(id_of(a), set);
  ASSERT_FALSE(g_highlight_seen.empty());
  for (const auto& [view, mode] : g_highlight_seen) {
    EXPECT_EQ(view, &views_[1]);
    EXPECT_EQ(mode, kReplayUnhighlight);
  }
  EXPECT_EQ(g_display_highlight, 0);
  // Erasing one entity paints its pixels in the background colour in every view; the other
  // entity's pixels stay.
  erase_entity_display(id_of(a));
  for (size_t v = 0; v < 2; ++v) {
    const Raster& r = g_rasters[&views_[v]];
    EXPECT_EQ(r.pixels[30 * kSide + 10], 0) << v;
    EXPECT_EQ(r.pixels[30 * kSide + 20], 4) << v;
  }
  EXPECT_EQ(g_display_erase, 0);
  redraw_entity(id_of(a));
  EXPECT_TRUE(g_rasters[&views_[0]] == drawn.at(&views_[0]));
  // An entity without records in a view replays nothing there.
  const size_t none = place_fake_entity(box_of(1, 1, 2, 2), 99);
  EXPECT_EQ(replay_entity_display(views_[0], id_of(none), kReplayRedraw), 0);
  (void)b;
}

// A complex entity's header, sub-entities and end marker each hold records of their own: every
// operation on the entity replays all of them and nothing of the entity drawn after it.
TEST_F(RegenerationTest, OperationsOnAComplexEntityReplayEveryPart) {
  views_[0].index_state.member.box = box_of(0, 0, 127, 127);
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[0];
  g_index_entity_access.entity_after = [](ObjectId id) {
    const size_t next = id.isNull() ? 0 : index_of(id) + 1;
    return next < g_fakes.size() ? id_of(next) : kNullId;
  };
  const size_t header = addLine(10, 10, 10, 60, 2, 1);
  g_fakes[header].record.flags |= kCoreSequenceComplex;
  // A part: its records in view 0, not in the index.
  auto add_part = [&](int x, uint8_t kind) {
    const size_t i = add_fake_entity(box_of(0, 0, 0, 0), g_fakes.size() + 1);
    g_fakes[i].record.flags |= kind;
    begin_display_entity(views_[0], 0, 2);
    write_display_vector(views_[0], kDisplayVector, x, 10, x, 60);
    end_display_records(views_[0]);
    g_positions[{i, &views_[0]}] = views_[0].display_file.entity_position;
    return i;
  };
  add_part(20, kCoreSequenceSubEntity);
  add_part(30, kCoreSequenceSubEntity);
  add_part(40, kCoreSequenceEndMarker);
  // Drawn after the end marker: a plain entity, and a stray sub-entity (a walk past the end).
  addLine(50, 10, 50, 60, 4, 1);
  add_part(60, kCoreSequenceSubEntity);
  const Raster& r = g_rasters[&views_[0]];
  auto at = [&](int x) { return r.pixels[30 * kSide + x]; };

  erase_entity_display(id_of(header));
  for (int x : {10, 20, 30, 40}) EXPECT_EQ(at(x), 0) << x;
  EXPECT_EQ(at(50), 4);
  EXPECT_EQ(at(60), 2);
  redraw_entity(id_of(header));
  for (int x : {10, 20, 30, 40}) EXPECT_EQ(at(x), 2) << x;

  g_highlight_seen.clear();
  ViewportSet* set = highlight_entity(id_of(header));
  for (const auto& [view, mode] : g_highlight_seen) EXPECT_EQ(mode, kReplayHighlight);
  EXPECT_EQ(g_highlight_seen.size(), 4u);  // one vector a part
  g_highlight_seen.clear();
  unhighlight_entity(id_of(header), set);
  EXPECT_EQ(g_highlight_seen.size(), 4u);
  g_highlight_seen.clear();
  rehighlight_entity(id_of(header));
  EXPECT_EQ(g_highlight_seen.size(), 4u);
  g_highlight_seen.clear();
  highlight_entity_in_views(id_of(header), set, 1);
  EXPECT_EQ(g_highlight_seen.size(), 4u);

  // Erasing with drop forgets the records of every part.
  static std::vector<size_t> dropped;
  dropped.clear();
  erase_entity_display_and_drop(id_of(header), [](ObjectId part, ViewportRecord&) { dropped.push_back(index_of(part)); });
  EXPECT_EQ(dropped, (std::vector<size_t>{header, header + 1, header + 2, header + 3}));
  for (int x : {10, 20, 30, 40}) EXPECT_EQ(at(x), 0) << x;

  // A plain entity is replayed alone, even when sub-entities follow it.
  g_highlight_seen.clear();
  redraw_entity(id_of(header + 4));
  EXPECT_EQ(g_highlight_seen.size(), 1u);
}

// A reference R holds a line A, a nested reference N (holding a line B with two object markers)
// and a line C; its records carry the markers of that nesting. A path picks the records under it.
TEST_F(RegenerationTest, ANestedEntityReplaysOnlyTheRecordsUnderItsPath) {
  views_[0].index_state.member.box = box_of(0, 0, 127, 127);
  g_viewport_list = &views_[0];
  g_current_viewport = &views_[0];
  // Display references: eight times the fake's index plus one.
  g_regeneration_hooks.display_reference = [](ObjectId id) { return static_cast<uint32_t>((index_of(id) + 1) * 8); };
  const size_t r = place_fake_entity(box_of(0, 0, 100, 100), 1);
  const size_t a = add_fake_entity(box_of(0, 0, 0, 0), 2);
  const size_t n = add_fake_entity(box_of(0, 0, 0, 0), 3);
  const size_t b = add_fake_entity(box_of(0, 0, 0, 0), 4);
  const size_t c = add_fake_entity(box_of(0, 0, 0, 0), 5);
  auto ref = [](size_t i) { return static_cast<uint32_t>((i + 1) * 8); };
  ViewportRecord& v = views_[0];
  auto column = [&](int x) { write_display_vector(v, kDisplayVector, x, 10, x, 60); };
  begin_display_entity(v, 0, 2);
  write_display_marker(v, 0xC6, ref(r));  // the reference begins
  write_display_reference(v, 0, ref(a));
  column(10);
  write_display_marker(v, 0xC6, ref(n));  // a reference inside it
  write_display_reference(v, 0, ref(b));
  write_display_marker(v, 0xD1, 5);
  column(20);
  write_display_marker(v, 0xD1, 6);
  column(22);
  write_display_tag(v, 0xCC);  // the nested block ends
  write_display_reference(v, 0, ref(c));
  column(30);
  write_display_tag(v, 0xCB);  // the outer block ends
  end_display_records(v);
  g_positions[{r, &v}] = v.display_file.entity_position;

  const struct {
    const char* what;
    std::vector<size_t> path;
    std::vector<int32_t> extras;
    std::set<int> columns;
  } cases[] = {
      {"the reference whole", {r}, {}, {10, 20, 22, 30}},
      {"a line of the reference", {r, a}, {}, {10}},
      {"the line after the nested reference", {r, c}, {}, {30}},
      {"the nested reference", {r, n}, {}, {20, 22}},
      {"the line in the nested reference", {r, n, b}, {}, {20, 22}},
      {"one object of that line", {r, n, b}, {6}, {22}},
      {"an entity the reference does not hold", {r, b}, {}, {}},
  };
  for (const auto& k : cases) {
    std::vector<ObjectId> ids;
    for (size_t i : k.path) ids.push_back(id_of(i));
    g_highlight_seen.clear();
    g_rasters.clear();
    ViewportSet* set = highlight_subentity_path(static_cast<int>(ids.size()), ids.data(),
                                                static_cast<int>(k.extras.size()), k.extras.data());
    ASSERT_NE(set, nullptr) << k.what;
    std::set<int> columns;
    for (int x = 0; x < kSide; ++x)
      if (g_rasters[&v].pixels[30 * kSide + x] != -1) columns.insert(x);
    EXPECT_EQ(columns, k.columns) << k.what;
    for (const auto& [view, mode] : g_highlight_seen) EXPECT_EQ(mode, kReplayHighlight) << k.what;
    g_highlight_seen.clear();
    unhighlight_subentity_path(static_cast<int>(ids.size()), ids.data(), static_cast<int>(k.extras.size()),
                               k.extras.data(), set);
    EXPECT_EQ(g_highlight_seen.size(), k.columns.size()) << k.what;
    for (const auto& [view, mode] : g_highlight_seen) EXPECT_EQ(mode, kReplayUnhighlight) << k.what;
  }
  EXPECT_EQ(g_display_highlight, 0);
  // A bad mode or an empty path is refused; a good one is taken.
  const ObjectId path[2] = {id_of(r), id_of(a)};
  EXPECT_EQ(replay_subentity_path(v, 2, path, 0, nullptr, 9), -1);
  EXPECT_EQ(replay_subentity_path(v, 0, path, 0, nullptr, kReplayRedraw), -1);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(replay_subentity_path(v, 2, path, 0, nullptr, kReplayRedraw), 1);
}

// The nesting path follows the markers: references push a level, their entities name it, block
// ends pop it, but inside an attributed reference, whose attributes follow on the level inside it
// until its sequence ends.
TEST(NestingPathTest, MarkersPushNameAndPopLevels) {
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  NestingPath p;
  p.apply(-3, 8);
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {kNestingPlaceholder, -1}}));
  p.apply(-4, 16);
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {-4, 16}}));
  p.apply(-13, 24);  // an attributed reference inside
  p.apply(-4, 32);
  p.apply(-10, 0);   // its block ends: its attributes follow on its level
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {-13, 24}, {-4, 32}}));
  p.apply(-14, 40);  // its attribute
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {-13, 24}, {-14, 40}}));
  p.apply(-7, 0);    // its sequence ends
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {-13, 24}}));
  p.apply(-12, 7);   // the next cell of an array
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {-12, -1}}));
  p.apply(-17, 3);   // an object marker leaves it
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}, {-12, -1}}));
  p.apply(-11, 0);   // the outermost block ends
  EXPECT_EQ(p.pairs, (Pairs{{-3, 8}}));
  p.apply(-7, 0);    // never below its last pair
  EXPECT_EQ(p.pairs.size(), 1u);
  // Equal paths: the references of -6 pairs are not compared.
  NestingPath x, y;
  x.apply(-3, 8);
  x.apply(-6, 16);
  y.apply(-3, 8);
  y.apply(-6, 99);
  EXPECT_TRUE(x == y);
  y.pairs.front().second = 9;
  EXPECT_FALSE(x == y);
}

// Polygons mark their vertices, so that a polygon's records show in the pixels too.
void rasterise_polygon(ViewportRecord& view, const DevicePoint* points, int count, int colour) {
  for (int i = 0; i < count; ++i) rasterise(view, points[i].x, points[i].y, points[i].x, points[i].y, colour);
}

// The kinds of entity records the replay must give back exactly as they were drawn.
enum class Shape {
  kLine,          // one vector in its own colour
  kByLayer,       // colour 0 on layer 3: the layer's colour
  kLayerZero,     // colour 0 on layer 0, after entities on other layers and colours
  kPolyline,      // a run of connected vectors (continuation records)
  kOffLayerPart,  // a vector on an off layer between two on layer 2
  kPolygon,       // a filled polygon of four vertices
  kMarkers,       // object markers between the vectors
  kLong,          // more vectors than the record buffer holds
};

class ReplayRecordsTest : public RegenerationTest {
 protected:
  void SetUp() override {
    RegenerationTest::SetUp();
    g_display_replay_sink = DisplayReplaySink{rasterise, rasterise_polygon};
    // Layer 3 draws in colour 5, layer 4 is off.
    g_layer_colours = {6, 7, 2, 5, -3};
  }
  // Each entity in a cell of its own, so that the pixels do not depend on the drawing order.
  static int cellX(int k) { return 2 + (k % 8) * 16; }
  static int cellY(int k) { return 2 + (k / 8) * 16; }
  // Writes the entity's records into view v (its pixels shifted by the view's own offset, so
  // that every view's records differ), drawing them at once; answers the records' position.
  int32_t writeShape(Shape shape, int k, size_t v) {
    ViewportRecord& view = views_[v];
    const int dx = static_cast<int>(v) * 3, dy = static_cast<int>(v) * 2;
    const int x = cellX(k) + dx, y = cellY(k) + dy;
    auto vec = [&](int x1, int y1, int x2, int y2) { write_display_vector(view, kDisplayVector, x1, y1, x2, y2); };
    switch (shape) {
      case Shape::kLine: begin_display_entity(view, 1, static_cast<int16_t>(1 + k % 6)); vec(x, y, x + 9, y + 4); break;
      case Shape::kByLayer: begin_display_entity(view, 3, 0); vec(x, y, x + 5, y + 11); break;
      case Shape::kLayerZero: begin_display_entity(view, 0, 0); vec(x, y, x + 12, y); break;
      case Shape::kPolyline:
        begin_display_entity(view, 1, 4);
        vec(x, y, x + 6, y);
        vec(x + 6, y, x + 6, y + 6);
        vec(x + 6, y + 6, x, y + 6);
        break;
      case Shape::kOffLayerPart:
        begin_display_entity(view, 2, 0);
        vec(x, y, x + 8, y);
        set_display_layer(view, 4);
        vec(x, y + 2, x + 8, y + 2);
        set_display_layer(view, 2);
        vec(x, y + 4, x + 8, y + 4);
        break;
      case Shape::kPolygon:
        begin_display_entity(view, 1, 6);
        write_display_vector(view, kDisplayPolygonBegin, -2, 4, 0, 0);
        write_display_vector(view, kDisplayContinuedVector, x, y, x + 7, y);
        write_display_vector(view, kDisplayContinuedVector, x + 7, y, x + 7, y + 7);
        write_display_vector(view, kDisplayContinuedVector, x + 7, y + 7, x, y + 7);
        write_display_vector(view, kDisplayContinuedVector, x, y + 7, x, y);
        write_display_vector(view, kDisplayPolygonEnd, 0, 0, 0, 0);
        break;
      case Shape::kMarkers:
        begin_display_entity(view, 1, 3);
        write_display_marker(view, 0xD1, 41);
        vec(x, y, x + 3, y + 3);
        write_display_marker(view, 0xD1, 42);
        vec(x + 3, y + 3, x + 9, y);
        break;
      case Shape::kLong:
        begin_display_entity(view, 1, 2);
        for (int i = 0; i < 90; ++i) vec(x + i % 13, y, x + (i * 7) % 13, y + 10);
        break;
    }
    end_display_records(view);
    return view.display_file.entity_position;
  }
};

TEST_F(ReplayRecordsTest, EveryKindOfRecordReplaysToTheDirectPixelsInEveryView) {
  const Shape shapes[] = {Shape::kLine,         Shape::kByLayer, Shape::kLayerZero, Shape::kPolyline,
                          Shape::kOffLayerPart, Shape::kPolygon, Shape::kMarkers,   Shape::kLong};
  struct Layout {
    const char* name;
    GridBox boxes[4];
  };
  // Four views over overlapping parts of the grid; four views of which two and two show the same
  // part (the walk tests them alike, each keeps its own records).
  const Layout layouts[] = {
      {"overlapping", {box_of(0, 0, 80, 80), box_of(40, 0, 120, 80), box_of(0, 40, 80, 120), box_of(40, 40, 120, 120)}},
      {"pairs", {box_of(0, 0, 80, 80), box_of(40, 40, 120, 120), box_of(0, 0, 80, 80), box_of(40, 40, 120, 120)}},
  };
  for (const Layout& layout : layouts) {
    for (auto& v : views_) ASSERT_EQ(prepare_view_display_file(v), kDisplayOk);
    destroy_index_tree();
    build_index_tree();
    g_fakes.clear();
    g_positions.clear();
    g_rasters.clear();
    for (size_t v = 0; v < 4; ++v) {
      views_[v].index_state.member.box = layout.boxes[v];
      // Records of no entity (markers only) ahead of the entities, so that the same entity lies
      // at another position in every view's file.
      for (size_t pad = 0; pad < v; ++pad) {
        begin_display_entity(views_[v], 1, 1);
        write_display_marker(views_[v], 0xD1, 7);
        end_display_records(views_[v]);
      }
    }
    for (int k = 0; k < 48; ++k) {
      const int x = cellX(k), y = cellY(k);
      place_fake_entity(gridOf(x, y, x + 14, y + 14), static_cast<uint64_t>(k + 1));
    }
    // The records are written mostly in the order of the index walk, each kind after the one
    // before it in the list above, so that the replay reads most entities on from the one
    // before; every fifth pair is written the other way round, so that those need a seek.
    std::vector<size_t> order;
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    for (ObjectId e = begin_index_query(&query, chainOf(4), 0, 0, &record, &id); !e.isNull();
         e = index_query_next(&query, &record, &id))
      order.push_back(index_of(e));
    end_index_query(&query);
    // (Entities that no view sees are not walked; they have records nowhere.)
    for (size_t j = 4; j < order.size(); j += 5) std::swap(order[j], order[j - 1]);
    for (size_t j = 0; j < order.size(); ++j) {
      const size_t i = order[j];
      for (size_t v = 0; v < 4; ++v) {
        const GridBox& vb = views_[v].index_state.member.box;
        const GridBox& eb = g_fakes[i].box;
        if (vb.high[0] < eb.low[0] || eb.high[0] < vb.low[0] || vb.high[1] < eb.low[1] || eb.high[1] < vb.low[1]) continue;
        // Every third entity that view 1 accepts has no records there (clipped away): the replay
        // passes over it.
        if (v == 1 && i % 3 == 0) continue;
        g_positions[{i, &views_[v]}] = writeShape(shapes[j % 8], static_cast<int>(i), v);
      }
    }
    const auto direct = g_rasters;
    for (size_t n : {4u, 1u}) {
      clear_rasters();
      EXPECT_EQ(regenerate_views(nullptr, chainOf(n), nullptr), 1);
      for (size_t v = 0; v < n; ++v) {
        ASSERT_EQ(direct.count(&views_[v]), 1u);
        EXPECT_TRUE(g_rasters[&views_[v]] == direct.at(&views_[v])) << layout.name << ", " << n << " views, view " << v;
      }
    }
    // The direct drawing used the layers' colours (layer 3's 5, layer 2's for the parts on it).
    const Raster& r = direct.at(&views_[0]);
    EXPECT_NE(std::count(r.pixels.begin(), r.pixels.end(), 5), 0) << layout.name;
    EXPECT_NE(std::count(r.pixels.begin(), r.pixels.end(), 2), 0) << layout.name;
  }
}

// Every vector the replay performs (its view and first x, which names the entity), and the
// count of vectors performed when each break poll fell.
std::vector<std::pair<const ViewportRecord*, int>> g_performed;
std::vector<size_t> g_polled_at;
void note_vector(ViewportRecord& view, int x1, int, int, int, int) { g_performed.emplace_back(&view, x1); }
int note_poll() {
  g_polled_at.push_back(g_performed.size());
  return 0;
}

// The break polls fall where the counter gives them: after every 100 records performed, and at
// most 15 records after an entity begins, over the views one after the other.
TEST_F(RegenerationTest, BreakPollsFallAtTheirRecordCounts) {
  for (size_t n : {1u, 2u}) {
    for (size_t v = 0; v < n; ++v) views_[v].index_state.member.box = box_of(0, 0, 127, 127);
    size_t total = 0;
    for (int k = 0; k < 40; ++k) {
      const int records = 1 + (k * 7) % 23;
      total += n * static_cast<size_t>(records);
      const auto x = static_cast<uint32_t>(k);
      const size_t i = place_fake_entity(box_of(x, 0, x, 100), static_cast<uint64_t>(k + 1));
      for (size_t v = 0; v < n; ++v) {
        begin_display_entity(views_[v], 0, 2);
        for (int r = 0; r < records; ++r) write_display_vector(views_[v], kDisplayVector, k, r, k, r + 1 + r % 2);
        end_display_records(views_[v]);
        g_positions[{i, &views_[v]}] = views_[v].display_file.entity_position;
      }
    }
    g_performed.clear();
    g_polled_at.clear();
    g_display_replay_sink = DisplayReplaySink{note_vector, nullptr};
    g_regeneration_hooks.poll_break = note_poll;
    EXPECT_EQ(regenerate_views(nullptr, chainOf(n), nullptr), 1);
    ASSERT_EQ(g_performed.size(), total);
    EXPECT_EQ(g_regeneration_records, static_cast<long>(total));
    // Where the polls must fall, from the entity boundaries the replay went through.
    std::vector<size_t> expected;
    int counter = 100;
    for (size_t r = 0; r < g_performed.size(); ++r) {
      if (r == 0 || g_performed[r] != g_performed[r - 1]) counter = std::min(counter, 15);
      if (--counter <= 1) {
        expected.push_back(r + 1);
        counter = 100;
      }
    }
    EXPECT_EQ(g_polled_at, expected) << n << " views";
    EXPECT_GT(expected.size(), 10u);
    g_regeneration_hooks.poll_break = nullptr;
    for (auto& v : views_) ASSERT_EQ(prepare_view_display_file(v), kDisplayOk);
    destroy_index_tree();
    build_index_tree();
    g_fakes.clear();
    g_positions.clear();
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

std::vector<std::pair<size_t, std::vector<const ViewportRecord*>>> g_drawn_entities;
void record_drawing(ObjectId id, ViewportRecord* views) {
  std::vector<const ViewportRecord*> list;
  for (ViewportRecord* v = views; v; v = v->next_work) list.push_back(v);
  g_drawn_entities.emplace_back(index_of(id), list);
}
int g_fits = 1;
int fits() { return g_fits; }
int g_discarded = 0;
int g_nesting = 1;
int nesting_level() { return g_nesting; }
void discard() { ++g_discarded; }

class ViewChangeTest : public RegenerationTest {
 protected:
  void SetUp() override {
    RegenerationTest::SetUp();
    g_drawn_entities.clear();
    g_fits = 1;
    g_discarded = 0;
    g_rebuild_hooks.draw_entity = record_drawing;
    g_rebuild_hooks.fits_virtual_screen = fits;
    g_rebuild_hooks.discard_input = discard;
    g_rebuild_hooks.nesting_level = nesting_level;
    views_[0].index_state.member.box = box_of(0, 0, 127, 127);
    views_[0].next_viewport = nullptr;
    g_viewport_list = &views_[0];
    g_current_viewport = &views_[0];
    addLine(1, 1, 50, 50, 2, 1);
    addLine(60, 60, 70, 70, 3, 1);
    g_nesting = 1;
  }
  ViewChange current() {
    ViewChange c;
    c.height = views_[0].view_height;
    c.target = views_[0].target;
    c.direction = views_[0].view_direction;
    c.lens_length = views_[0].lens_length;
    return c;
  }
};

TEST_F(ViewChangeTest, PanInsideTheVirtualScreenRedisplays) {
  clear_rasters();
  ViewChange pan = current();
  pan.centre[0] = 3.0;
  EXPECT_EQ(change_view(pan), 1);
  EXPECT_TRUE(g_drawn_entities.empty());
  EXPECT_FALSE(g_rasters[&views_[0]] == Raster{});  // replayed from the display file
  EXPECT_EQ(views_[0].view_centre[0], 3.0);
}

TEST_F(ViewChangeTest, ChangesTheDisplayCannotShowRebuild) {
  ViewChange turn = current();
  turn.direction = {1.0, 0.0, 1.0};
  EXPECT_EQ(change_view(turn), 2);
  ASSERT_EQ(g_drawn_entities.size(), 2u);
  for (const auto& [entity, views] : g_drawn_entities) EXPECT_EQ(views, std::vector<const ViewportRecord*>{&views_[0]});
  // The display file was emptied for the new drawing.
  EXPECT_EQ(views_[0].display_file.length, display_records_start());
  // Leaving the virtual screen rebuilds too, and so does the same change under a forced rebuild.
  g_drawn_entities.clear();
  g_fits = 0;
  EXPECT_EQ(change_view(current()), 2);
  EXPECT_EQ(g_drawn_entities.size(), 2u);
  // Every entity is still in the index after the rebuilds.
  IndexNode* node = node_of_entity(g_fakes[0].record);
  ASSERT_NE(node, nullptr);
  while (node->parent) node = node->parent;
  EXPECT_EQ(node, g_index_root);
}

// The rebuild's drawing of an entity, as the entity drawing does it: the entity's line is
// written into every view it is given (through next_work).
std::map<size_t, std::array<int, 4>> g_lines;
void draw_line_records(ObjectId id, ViewportRecord* views) {
  record_drawing(id, views);
  const auto& l = g_lines.at(index_of(id));
  for (ViewportRecord* v = views; v; v = v->next_work) {
    begin_display_entity(*v, 0, 3);
    write_display_vector(*v, kDisplayVector, l[0], l[1], l[2], l[3]);
    end_display_records(*v);
    g_positions[{index_of(id), v}] = v->display_file.entity_position;
  }
}

// Each entity's record bytes in a view's display file.
std::map<size_t, std::vector<uint8_t>> records_by_entity(const ViewportRecord& view) {
  std::map<int32_t, size_t> by_position;
  for (const auto& [key, position] : g_positions) {
    if (key.second == &view && position > 0) by_position[position] = key.first;
  }
  std::map<size_t, std::vector<uint8_t>> out;
  for (auto it = by_position.begin(); it != by_position.end(); ++it) {
    auto next = std::next(it);
    const int32_t end = next == by_position.end() ? view.display_file.length : next->first;
    std::vector<uint8_t> bytes(static_cast<size_t>(end - it->first));
    EXPECT_EQ(pread(view.display_file.handle, bytes.data(), bytes.size(), it->first), static_cast<ssize_t>(bytes.size()));
    out[it->second] = bytes;
  }
  return out;
}

TEST_F(ViewChangeTest, RebuildDrawsEachEntityIntoTheViewsThatSeeIt) {
  struct Case {
    size_t views;
    GridBox boxes[4];
  };
  // Two views that leave a band on the right unseen; four quadrants of a part of the grid.
  const Case cases[] = {
      {2, {box_of(0, 0, 63, 127), box_of(64, 0, 95, 63)}},
      {4, {box_of(0, 0, 47, 47), box_of(48, 0, 95, 47), box_of(0, 48, 47, 95), box_of(48, 48, 95, 95)}},
  };
  for (const Case& c : cases) {
    for (auto& v : views_) ASSERT_EQ(prepare_view_display_file(v), kDisplayOk);
    destroy_index_tree();
    build_index_tree();
    g_fakes.clear();
    g_positions.clear();
    g_rasters.clear();
    g_lines.clear();
    g_drawn_entities.clear();
    g_viewport_list = &views_[0];
    for (size_t v = 0; v < c.views; ++v) {
      views_[v].index_state.member.box = c.boxes[v];
      views_[v].next_viewport = v + 1 < c.views ? &views_[v + 1] : nullptr;
    }
    // Lines of one colour (the pixels do not depend on the order of drawing), many of them
    // across the views' borders, some seen by no view.
    std::map<size_t, std::vector<const ViewportRecord*>> seen_by;
    for (int k = 0; k < 70; ++k) {
      const int x = (k * 37) % 124, y = (k * 53) % 124;
      const std::array<int, 4> l = {x, y, std::min(127, x + k % 9), std::min(127, y + k % 13)};
      const size_t i = addLine(l[0], l[1], l[2], l[3], 3, c.views);
      g_lines[i] = l;
      for (size_t v = 0; v < c.views; ++v) {
        if (g_positions.count({i, &views_[v]})) seen_by[i].push_back(&views_[v]);
      }
    }
    std::vector<std::map<size_t, std::vector<uint8_t>>> records_before;
    std::vector<int32_t> lengths_before;
    for (size_t v = 0; v < c.views; ++v) {
      records_before.push_back(records_by_entity(views_[v]));
      lengths_before.push_back(views_[v].display_file.length);
    }
    const auto direct = g_rasters;
    g_rebuild_hooks.draw_entity = draw_line_records;
    g_positions.clear();
    ASSERT_EQ(rebuild_working_views(chainOf(c.views)), 1);
    // Each entity drawn once, into exactly the views whose boxes it meets (in any order); the
    // chain is given back as it was.
    std::map<size_t, std::vector<const ViewportRecord*>> drawn;
    for (const auto& [entity, views] : g_drawn_entities) {
      EXPECT_EQ(drawn.count(entity), 0u) << entity;
      drawn[entity] = views;
      std::sort(drawn[entity].begin(), drawn[entity].end());
    }
    for (auto& [entity, views] : seen_by) std::sort(views.begin(), views.end());
    EXPECT_EQ(drawn, seen_by) << c.views << " views";
    EXPECT_LT(seen_by.size(), g_fakes.size());
    for (size_t v = 0; v < c.views; ++v) EXPECT_EQ(views_[v].next_work, v + 1 < c.views ? &views_[v + 1] : nullptr);
    // The display files hold the same records as before the rebuild, and nothing else.
    for (size_t v = 0; v < c.views; ++v) {
      EXPECT_EQ(records_by_entity(views_[v]), records_before[v]) << c.views << " views, view " << v;
      EXPECT_EQ(views_[v].display_file.length, lengths_before[v]) << c.views << " views, view " << v;
    }
    // Replayed, they give the pixels of the direct drawing.
    clear_rasters();
    EXPECT_EQ(regenerate_views(nullptr, chainOf(c.views), nullptr), 1);
    for (size_t v = 0; v < c.views; ++v) {
      EXPECT_TRUE(g_rasters[&views_[v]] == direct.at(&views_[v])) << c.views << " views, view " << v;
    }
  }
}

TEST_F(ViewChangeTest, NestedCommandRefusesViewChangeAndPostponesRegeneration) {
  g_nesting = 2;
  const ViewChange before = current();
  ViewChange turn = current();
  turn.twist = 0.5;
  EXPECT_EQ(change_view(turn), 0);
  EXPECT_EQ(views_[0].twist_angle, before.twist);
  EXPECT_EQ(g_discarded, 1);
  EXPECT_EQ(g_printed, std::string(lookup_message(kViewChangeGroup, kViewChangeRefusedId)) + "\n");
  EXPECT_TRUE(g_drawn_entities.empty());
  g_printed.clear();
  request_regeneration();
  request_regeneration();
  EXPECT_EQ(g_rebuild_pending, 1);
  EXPECT_EQ(g_printed, std::string(lookup_message(kViewChangeGroup, kRebuildPostponedId)) + "\n");
  EXPECT_TRUE(g_drawn_entities.empty());
  // At the top level the regeneration runs at once.
  g_nesting = 1;
  request_regeneration();
  EXPECT_EQ(g_rebuild_pending, 0);
  EXPECT_EQ(g_drawn_entities.size(), 2u);
  EXPECT_EQ(g_rebuild_flags, 0);
}

}  // namespace
}  // namespace tracery
