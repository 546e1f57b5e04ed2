// The view box's reduced picture: a view's display file of 100,000 lines replayed, a slice at a
// time through the view's replay order, into the box's temporary screen (mapped and clipped,
// each vector handed to the display driver, which writes it into a raster), against a plain
// loop, in the same run, that maps the same display-file points by the same scale and offset
// and writes the same lines into the same raster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/view_box.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/null_display_driver.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "model/objects/id_resolution.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kScreen = 1024;
constexpr int kLines = 100000;
constexpr double kWorld = 1000.0;

// Shared by the driver and the plain loop, so both write to the same memory. It is not cleared
// between passes; that does not change the work, because plot_line writes pixels without reading
// them.
std::vector<uint8_t> g_raster(kScreen * kScreen);

// Walks from one end to the other in integer steps, both ends included. dy is held negative, and
// err tells whether x, y or both move next. From (0, 0) to (2, 1), err starts at 1: the first step
// moves both to (1, 1), the second moves only x to (2, 1), and the walk stops.
void plot_line(int x1, int y1, int x2, int y2, int colour) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    // The cast turns a negative coordinate into a huge one, so one comparison tests both bounds. A
    // pixel outside is skipped but the walk goes on, since the line may enter the raster later.
    if (static_cast<unsigned>(x1) < kScreen && static_cast<unsigned>(y1) < kScreen)
      g_raster[static_cast<size_t>(y1) * kScreen + static_cast<size_t>(x1)] = static_cast<uint8_t>(colour);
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

// The screen: every vector goes into the raster.
class RasterLines : public NullDisplayDriver {
 public:
  int isGraphical() const override { return 1; }
  // Counts every vector the replay hands over, then draws it with the same routine as the plain
  // loop, so drawing costs the same per pixel on both sides.
  void vector(int x1, int y1, int x2, int y2, int colour) override {
    ++vectors;
    plot_line(x1, y1, x2, y2, colour & 0xff);
  }
  long vectors = 0;
};
RasterLines g_driver;

struct Entity {
  EntityCoreRecord record;
  GridBox box;
  int32_t position = 0;
};
std::vector<Entity> g_entities;
// One byte for each entity, used only for its address, which serves as the entity's id. The vector
// must not be resized while ids are in use, as that could move the bytes.
std::vector<char> g_tags(kLines);
// The lines as the display file holds them: pixel integers of the view.
std::vector<int32_t> g_integers;
ViewportRecord g_view;

// Inverse of id_of: the distance of the id's address from the first tag is the index. It holds
// only for ids that id_of made, and the entry behind the address is not a real one to read.
size_t index_of(ObjectId id) { return static_cast<size_t>(reinterpret_cast<char*>(id.entry()) - g_tags.data()); }
ObjectId id_of(size_t i) { return ObjectId(reinterpret_cast<IdEntry*>(&g_tags[i])); }
ObjectId load(ObjectId id, EntityCoreRecord* r) {
  *r = g_entities[index_of(id)].record;
  return id;
}
void store(ObjectId id, const EntityCoreRecord* r) { g_entities[index_of(id)].record = *r; }
void handle(ObjectId id, uint8_t out[8]) {
  // Handles start at 1, so no entity has handle zero, and are stored with the highest byte first.
  // Index 258 gives 259, which puts 1 in out[6] and 3 in out[7].
  const uint64_t h = index_of(id) + 1;
  for (int b = 0; b < 8; ++b) out[7 - b] = static_cast<uint8_t>(h >> (8 * b));
}
int model(ObjectId) { return 0; }
void read_box(ObjectId id, GridBox* box) { *box = g_entities[index_of(id)].box; }
int16_t colour(int16_t) { return 7; }
int32_t position(ObjectId id, const ViewportRecord&) { return g_entities[index_of(id)].position; }

// Installs the callbacks and the driver first, then describes the view and derives its transforms,
// and only then builds the index and writes the lines, because those steps work on the view and
// reach entities through the callbacks.
void set_up() {
  reset_spatial_index_state();
  g_index_entity_access = {load, store, handle, nullptr, model, read_box, nullptr, colour};
  g_regeneration_hooks.entity_position = position;
  g_regeneration_hooks.refresh_region = [](ViewportRecord&) {};
  g_display_driver = &g_driver;
  // One view over the whole screen showing the drawing's 1000 x 1000 units, its limits.
  g_view = ViewportRecord{};
  g_view.view_number = 1;
  g_view.pixel_box[0] = 0;
  g_view.pixel_box[1] = 0;
  g_view.pixel_box[2] = kScreen - 1;
  g_view.pixel_box[3] = kScreen - 1;
  g_view.aspect_ratio = 1.0;
  g_view.view_height = kWorld;
  g_view.view_centre[0] = kWorld / 2.0;
  g_view.view_centre[1] = kWorld / 2.0;
  g_current_viewport = &g_view;
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = g_model_space.limits_max[1] = kWorld;
  update_view_matrices();
  update_view_transform(0);
  prepare_view_display_file(g_view);
  g_view.index_state.member.box = g_index_default_box;
  std::mt19937 rng(3);
  // Starts stay 20 units short of the edge and lengths are below 20, so every line lies within the
  // limits. Lengths are not negative, so the first point is always the lower corner of the box.
  std::uniform_real_distribution<double> coord(0.0, kWorld - 20.0), len(0.0, 20.0);
  // Sized once before the loop, so the references and record pointers taken below stay valid.
  g_entities.assign(kLines, Entity{});
  g_integers.clear();
  build_index_tree();
  // Index boxes use 1048576 steps across the world: x = 500 becomes 524288.
  const double grid = 1048576.0 / kWorld;
  // Display-file points use pixels 0 to 1023: x = 500 gives 511.5, which the cast cuts to 511.
  const double pixels = (kScreen - 1) / kWorld;
  for (int i = 0; i < kLines; ++i) {
    const double x = coord(rng), y = coord(rng), x2 = x + len(rng), y2 = y + len(rng);
    Entity& e = g_entities[static_cast<size_t>(i)];
    e.box = {{static_cast<uint32_t>(x * grid), static_cast<uint32_t>(y * grid), 0},
             {static_cast<uint32_t>(x2 * grid), static_cast<uint32_t>(y2 * grid), 0}};
    index_entity(&e.record, id_of(static_cast<size_t>(i)), &e.box, 0);
    const int32_t p[4] = {static_cast<int32_t>(x * pixels), static_cast<int32_t>(y * pixels),
                          static_cast<int32_t>(x2 * pixels), static_cast<int32_t>(y2 * pixels)};
    begin_display_entity(g_view, 0, 7);
    write_display_vector(g_view, kDisplayVector, p[0], p[1], p[2], p[3]);
    end_display_records(g_view);
    // Read after this entity's records have been written and before the next entity begins, so it
    // belongs to this line.
    e.position = g_view.display_file.entity_position;
    // Keeps the same four integers that went into the display file, which is why plain_loop steps
    // by four.
    g_integers.insert(g_integers.end(), p, p + 4);
  }
}

void tear_down() {
  destroy_index_tree();
  delete_view_scratch_file(g_view);
  g_current_viewport = nullptr;
  g_display_driver = nullptr;
}

// The plain loop: the same points by scale and offset, the same lines into the raster.
double plain_loop(const double map[4]) {
  const auto start = Clock::now();
  for (size_t i = 0; i < g_integers.size(); i += 4) {
    // map holds the X scale and offset, then the Y scale and offset. With a scale of 0.25 and an
    // offset of 100, pixel 511 maps to 227.75 and rounds to 228.
    const int x1 = static_cast<int>(std::lround(g_integers[i] * map[0] + map[1]));
    const int y1 = static_cast<int>(std::lround(g_integers[i + 1] * map[2] + map[3]));
    const int x2 = static_cast<int>(std::lround(g_integers[i + 2] * map[0] + map[1]));
    const int y2 = static_cast<int>(std::lround(g_integers[i + 3] * map[2] + map[3]));
    plot_line(x1, y1, x2, y2, 7);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ViewBox_SliceReplay(benchmark::State& state) {
  set_up();
  double own = 0.0, base = 0.0, map[4] = {};
  long largest = 0;
  int slices = 0;
  for (auto _ : state) {
    g_driver.vectors = 0;
    const auto start = Clock::now();
    // Must run before plain_loop, because it fills map with the scale and offset that the plain
    // loop then uses.
    slices = replay_view_box_picture(&largest, map);
    own += std::chrono::duration<double>(Clock::now() - start).count();
    base += plain_loop(map);
    benchmark::DoNotOptimize(g_raster.data());
  }
  tear_down();
  state.counters["time_ratio"] = base > 0 ? own / base : 0.0;
  state.counters["slices"] = slices;
  state.counters["largest_slice_records"] = static_cast<double>(largest);
  // The count is reset at the start of each iteration, so this is the number drawn in the last one
  // and not a total.
  state.counters["vectors_drawn"] = static_cast<double>(g_driver.vectors);
}
BENCHMARK(BM_ViewBox_SliceReplay)->Name("ViewBox/SliceReplay")->Unit(benchmark::kMillisecond);

}  // namespace
