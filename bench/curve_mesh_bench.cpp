// A revolved mesh against a polyline of as many vertices.
//   BM_RevolvedMeshAgainstPolylineVertices: a path of 200 points turned a full turn in 200 steps
//     about an axis (the 40,000 points computed and stored as a 200 x 200 mesh: header, vertices,
//     sequence end, through the bridge), against appending a 2D polyline of 40,000 vertices
//     through the same bridge, each in a new database, in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/create/curve_mesh_commands.h"
#include "commands/create/mesh_commands.h"
#include "core/current_entity.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kSteps = 200;
constexpr int kPathPoints = 200;
constexpr int kVertices = kSteps * kPathPoints;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Module {
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    g_close_counter_setting = 0;
  }
};

void ensure_module() { static Module module; }

int revolved_side() {
  std::vector<Point3> row;
  for (int i = 0; i < kPathPoints; ++i) row.push_back(Point3{1.0 + i * 0.01, i * 0.02, 0.0});
  bool full = false;
  const std::vector<Point3> points =
      revolved_mesh_points(row, Point3{0.0, 0.0, 0.0}, Point3{0.0, 1.0, 0.0}, 0.0, 2.0 * kPi, kSteps, &full);
  return store_polygon_mesh(0x11, kSteps, kPathPoints, points) ? 1 : 0;
}

int polyline_side() {
  begin_entity(kCorePolyline);
  g_current_entity.follow_flag = 1;
  if (append_current_entity() != 0) return 0;
  for (int i = 0; i < kVertices; ++i) {
    begin_entity_bare(kCoreVertex);
    g_current_entity.point2 = Point3{i * 0.01, (i % 7) * 0.5, 0.0};
    if (append_current_entity() != 0) return 0;
  }
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) return 0;
  close_current_entity();
  return 1;
}

void BM_RevolvedMeshAgainstPolylineVertices(benchmark::State& state) {
  ensure_module();
  double mesh_time = 0.0, polyline_time = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    new_current_database();
    reset_append_targets();
    state.ResumeTiming();
    auto start = Clock::now();
    const int mesh = revolved_side();
    mesh_time += seconds_since(start);
    state.PauseTiming();
    new_current_database();
    reset_append_targets();
    state.ResumeTiming();
    start = Clock::now();
    const int polyline = polyline_side();
    polyline_time += seconds_since(start);
    if (!mesh || !polyline) state.SkipWithError("a side could not be stored");
  }
  state.counters["mesh_ms"] = mesh_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["polyline_ms"] = polyline_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = mesh_time / polyline_time;
}
BENCHMARK(BM_RevolvedMeshAgainstPolylineVertices)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
