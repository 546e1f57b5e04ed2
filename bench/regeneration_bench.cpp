// Regeneration of 100,000 lines from display files into one view and into four, against a raw
// loop, in the same run, that transforms and clips the same lines and writes their vectors into
// the same raster. The four views each show the whole drawing in a quarter of the screen; in the
// last benchmark their query boxes differ a little, so that each is a walk member of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/display_files.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "foundation/viewport_record.h"
#include "model/objects/id_resolution.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kScreen = 1024;
constexpr int kLines = 100000;
constexpr double kWorld = 1000.0;

struct Line {
  double x1, y1, x2, y2;
};

std::vector<uint8_t> g_raster(kScreen * kScreen);

void plot_line(int x1, int y1, int x2, int y2, int colour) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (static_cast<unsigned>(x1) < kScreen && static_cast<unsigned>(y1) < kScreen) {
      g_raster[static_cast<size_t>(y1) * kScreen + static_cast<size_t>(x1)] = static_cast<uint8_t>(colour);
    }
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Each view's records are in its own pixel box; the sink writes them into the one raster.
void sink_vector(ViewportRecord&, int x1, int y1, int x2, int y2, int colour) { plot_line(x1, y1, x2, y2, colour); }

struct Entity {
  EntityCoreRecord record;
  GridBox box;
  int32_t position[4];
};
std::vector<Entity> g_entities;
std::vector<char> g_tags(kLines);
ViewportRecord g_views[4];

size_t index_of(ObjectId id) { return static_cast<size_t>(reinterpret_cast<char*>(id.entry()) - g_tags.data()); }
ObjectId id_of(size_t i) { return ObjectId(reinterpret_cast<IdEntry*>(&g_tags[i])); }
ObjectId load(ObjectId id, EntityCoreRecord* r) {
  *r = g_entities[index_of(id)].record;
  return id;
}
void store(ObjectId id, const EntityCoreRecord* r) { g_entities[index_of(id)].record = *r; }
void handle(ObjectId id, uint8_t out[8]) {
  const uint64_t h = index_of(id) + 1;
  for (int b = 0; b < 8; ++b) out[7 - b] = static_cast<uint8_t>(h >> (8 * b));
}
int model(ObjectId) { return 0; }
void read_box(ObjectId id, GridBox* box) { *box = g_entities[index_of(id)].box; }
int16_t colour(int16_t) { return 7; }
int32_t position(ObjectId id, const ViewportRecord& view) {
  return g_entities[index_of(id)].position[&view - g_views];
}

// The pixel box of view v of n: the whole screen, or a quadrant.
void pixel_box(int n, int v, int* x0, int* y0, int* size) {
  *size = n == 1 ? kScreen : kScreen / 2;
  *x0 = n == 1 ? 0 : (v % 2) * (kScreen / 2);
  *y0 = n == 1 ? 0 : (v / 2) * (kScreen / 2);
}

// Transform to the view's pixels and clip to its box (lines wholly outside are dropped, the rest
// are clipped by the plotter's range test).
bool to_pixels(const Line& l, int n, int v, int p[4]) {
  int x0, y0, size;
  pixel_box(n, v, &x0, &y0, &size);
  const double s = size / kWorld;
  p[0] = x0 + static_cast<int>(l.x1 * s);
  p[1] = y0 + static_cast<int>(l.y1 * s);
  p[2] = x0 + static_cast<int>(l.x2 * s);
  p[3] = y0 + static_cast<int>(l.y2 * s);
  const int lo = 0, hi = size - 1;
  const int ax = std::min(p[0], p[2]) - x0, bx = std::max(p[0], p[2]) - x0;
  const int ay = std::min(p[1], p[3]) - y0, by = std::max(p[1], p[3]) - y0;
  if (bx < lo || ax > hi || by < lo || ay > hi) return false;
  for (int k = 0; k < 4; k += 2) {
    p[k] = std::clamp(p[k], x0, x0 + hi);
    p[k + 1] = std::clamp(p[k + 1], y0, y0 + hi);
  }
  return true;
}

std::vector<Line> g_lines;

// distinct_boxes: each view's query box differs a little from the others' (each still takes in
// the whole drawing), so that the walk cannot test the views alike.
void set_up(int n, bool distinct_boxes = false) {
  reset_spatial_index_state();
  g_index_entity_access = {load, store, handle, nullptr, model, read_box, nullptr, colour};
  g_display_replay_sink = DisplayReplaySink{sink_vector, nullptr};
  g_regeneration_hooks.entity_position = position;
  g_regeneration_hooks.refresh_region = [](ViewportRecord&) {};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(0.0, kWorld - 20.0), len(0.0, 20.0);
  g_lines.clear();
  for (int i = 0; i < kLines; ++i) {
    const double x = coord(rng), y = coord(rng);
    g_lines.push_back({x, y, x + len(rng), y + len(rng)});
  }
  g_entities.assign(kLines, Entity{});
  build_index_tree();
  const double grid = 1048576.0 / kWorld;
  for (int v = 0; v < n; ++v) {
    g_views[v] = ViewportRecord{};
    prepare_view_display_file(g_views[v]);
    g_views[v].index_state.member.box = g_index_default_box;
    if (distinct_boxes) g_views[v].index_state.member.box.high[0] -= static_cast<uint32_t>(v);
    g_views[v].next_work = v + 1 < n ? &g_views[v + 1] : nullptr;
  }
  for (int i = 0; i < kLines; ++i) {
    const Line& l = g_lines[static_cast<size_t>(i)];
    Entity& e = g_entities[static_cast<size_t>(i)];
    e.box = {{static_cast<uint32_t>(std::min(l.x1, l.x2) * grid), static_cast<uint32_t>(std::min(l.y1, l.y2) * grid), 0},
             {static_cast<uint32_t>(std::max(l.x1, l.x2) * grid), static_cast<uint32_t>(std::max(l.y1, l.y2) * grid), 0}};
    index_entity(&e.record, id_of(static_cast<size_t>(i)), &e.box, 0);
    for (int v = 0; v < n; ++v) {
      int p[4];
      e.position[v] = 0;
      if (!to_pixels(l, n, v, p)) continue;
      begin_display_entity(g_views[v], 0, 7);
      write_display_vector(g_views[v], kDisplayVector, p[0], p[1], p[2], p[3]);
      end_display_records(g_views[v]);
      e.position[v] = g_views[v].display_file.entity_position;
    }
  }
}

void tear_down(int n) {
  destroy_index_tree();
  for (int v = 0; v < n; ++v) delete_view_scratch_file(g_views[v]);
}

double raw_loop(int n) {
  const auto start = Clock::now();
  for (int v = 0; v < n; ++v) {
    for (const Line& l : g_lines) {
      int p[4];
      if (to_pixels(l, n, v, p)) plot_line(p[0], p[1], p[2], p[3], 7);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double regenerate() {
  const auto start = Clock::now();
  regenerate_views(nullptr, &g_views[0], nullptr);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RegenerationAgainstRawLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  set_up(n);
  double own = 0.0, base = 0.0;
  for (auto _ : state) {
    own += regenerate();
    base += raw_loop(1);
    benchmark::DoNotOptimize(g_raster.data());
  }
  tear_down(n);
  state.counters["time_ratio"] = base > 0 ? own / base : 0.0;
  state.counters["views"] = n;
}
BENCHMARK(BM_RegenerationAgainstRawLoop)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Four views against one, both regenerated from their display files.
void BM_FourViewsAgainstOne(benchmark::State& state) {
  double one = 0.0, four = 0.0;
  for (auto _ : state) {
    set_up(1);
    one += regenerate();
    tear_down(1);
    set_up(4);
    four += regenerate();
    tear_down(4);
  }
  state.counters["time_ratio"] = one > 0 ? four / one : 0.0;
}
BENCHMARK(BM_FourViewsAgainstOne)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same with query boxes that differ from view to view: one walk member a view.
void BM_FourViewsOfDistinctBoxesAgainstOne(benchmark::State& state) {
  double one = 0.0, four = 0.0;
  for (auto _ : state) {
    set_up(1);
    one += regenerate();
    tear_down(1);
    set_up(4, true);
    four += regenerate();
    tear_down(4);
  }
  state.counters["time_ratio"] = one > 0 ? four / one : 0.0;
}
BENCHMARK(BM_FourViewsOfDistinctBoxesAgainstOne)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
