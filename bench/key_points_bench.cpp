// Key points and surface fits. Filing the key points of 10^4 lines (3 * 10^4 points, shared
// ends joining one node) in the k-d tree, against std::sort of the same points; finding the
// nodes in a marker-sized box through the tree, against a scan of every node; and the surface
// fit of a 4 x 4 mesh at 200 x 200, against the same basis products written to a temporary file.
// time_ratio gives ours over the baseline: lower is better.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "commands/edit/spline_fit.h"
#include "drawing/header_globals.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "api/facade.h"
#include "selection/key_points.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes total seconds over all iterations and gives milliseconds per iteration: 0.5 s over 10
// iterations is 50 ms. The ratio needs no such scaling, since both totals cover the same
// iterations.
void report(benchmark::State& state, double own, double baseline) {
  const double per = 1e3 / static_cast<double>(state.iterations());
  state.counters["own_ms"] = own * per;
  state.counters["baseline_ms"] = baseline * per;
  state.counters["time_ratio"] = own / baseline;
}

// The ends and midpoints of 10^4 lines of a 100 x 100 grid: each line starts where the one
// before it ended.
std::vector<Point3> line_points() {
  std::vector<Point3> out;
  // Reseeded on each call, so both key point benchmarks work on the same points.
  std::srand(11);
  Point3 at{50, 50, 0};
  for (int i = 0; i < 10000; ++i) {
    // Steps 1 to 7 in x and 1 to 5 in y, wrapped at 100: x = 97 with a step of 5 gives 2. No line
    // has zero length, and all coordinates stay from 0 up to but not including 100. The braces fix
    // the order of the draws, x before y.
    const Point3 next{std::fmod(at.x + 1 + std::rand() % 7, 100.0), std::fmod(at.y + 1 + std::rand() % 5, 100.0), 0};
    out.push_back(at);
    out.push_back(next);
    // The order start, end, midpoint matters, because file_points picks each point's kind from its
    // index modulo 3.
    out.push_back(Point3{(at.x + next.x) / 2, (at.y + next.y) / 2, 0});
    at = next;
  }
  return out;
}

void file_points(const std::vector<Point3>& points) {
  KeyPointContext context;
  // The shift gives 2 for a start, 4 for an end and 8 for a midpoint.
  for (size_t i = 0; i < points.size(); ++i)
    insert_key_point(new_key_point_record(context, ObjectId(), static_cast<uint32_t>(2 << (i % 3))), points[i]);
}

void BM_KeyPointsOfTenThousandLines(benchmark::State& state) {
  g_model_space.extents_min = {0, 0, 0};
  g_model_space.extents_max = {100, 100, 0};
  const std::vector<Point3> points = line_points();
  double own = 0.0, baseline = 0.0;
  for (auto _ : state) {
    // Without the reset each round would file its points on top of those of the round before. It
    // stays outside the timed part.
    reset_key_points_state();
    auto start = Clock::now();
    file_points(points);
    own += seconds_since(start);
    // The sort needs an unsorted copy every round; copying is not timed.
    std::vector<Point3> sorted = points;
    start = Clock::now();
    // Orders by x, then y, then z, so points that coincide end up next to each other.
    std::sort(sorted.begin(), sorted.end(), [](const Point3& a, const Point3& b) {
      return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    });
    baseline += seconds_since(start);
    benchmark::DoNotOptimize(sorted.data());
  }
  // Makes sure the filing left nodes behind; it has to look before the reset below.
  if (key_point_nodes().empty()) std::abort();
  reset_key_points_state();
  report(state, own, baseline);
}
BENCHMARK(BM_KeyPointsOfTenThousandLines);

void BM_MarkerBoxSearch(benchmark::State& state) {
  g_model_space.extents_min = {0, 0, 0};
  g_model_space.extents_max = {100, 100, 0};
  reset_key_points_state();
  const std::vector<Point3> points = line_points();
  file_points(points);
  std::vector<KeyPointNode*> all;
  // A null box takes in every node. The scan uses these pointers throughout the loop, so the state
  // is not reset again until the loop is done.
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) all.push_back(n);
  double own = 0.0, baseline = 0.0;
  long found_tree = 0, found_scan = 0;
  for (auto _ : state) {
    for (int q = 0; q < 200; ++q) {
      // A box of a marker's size (a few pixels: 0.2 units) round one of the points.
      const Point3& p = points[(q * 149) % points.size()];
      int32_t lo[3], hi[3];
      // Clamped to the extents set above, so a point at x = 0 gets a box from 0 to 0.1 rather than
      // one starting at -0.1.
      quantize_key_point(Point3{std::max(0.0, p.x - 0.1), std::max(0.0, p.y - 0.1), 0}, lo);
      quantize_key_point(Point3{std::min(100.0, p.x + 0.1), std::min(100.0, p.y + 0.1), 0}, hi);
      const KeyPointBox box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
      // The clock starts after the box is quantized, so only the search itself is timed.
      auto start = Clock::now();
      for (KeyPointNode* n = kd_tree_first_in_box(&box); n; n = kd_tree_next_in_box(n, &box)) ++found_tree;
      own += seconds_since(start);
      start = Clock::now();
      for (const KeyPointNode* n : all) {
        bool in = true;
        // Compares the quantized coordinates, with both limits counted as inside.
        for (int k = 0; k < 3; ++k) in = in && n->quantized[k] >= box.min[k] && n->quantized[k] <= box.max[k];
        found_scan += in;
      }
      baseline += seconds_since(start);
    }
  }
  // Both searches must have found the same number of nodes over all queries; otherwise the times
  // would compare different work.
  if (found_tree != found_scan) std::abort();
  reset_key_points_state();
  report(state, own, baseline);
}
BENCHMARK(BM_MarkerBoxSearch);

void quiet(const char*) {}

// The same products as the fit makes (16 control points weighted by the cubic basis at every
// grid point), each point written as a 24-byte record.
void basis_products_to_file(const std::vector<Point3>& control, int a, int b) {
  std::FILE* f = std::tmpfile();
  if (!f) std::abort();
  // Both grid ends are included: 200 by 200 gives 201 * 201 = 40401 points, or 969624 bytes at 24
  // each.
  for (int r = 0; r <= a; ++r) {
    const double u = static_cast<double>(r) / a;
    // The four cubic Bernstein weights, which add up to 1. At u = 0 they are 1, 0, 0, 0, and at u
    // = 0.5 they are 0.125, 0.375, 0.375, 0.125.
    const double bu[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u), u * u * u};
    for (int q = 0; q <= b; ++q) {
      const double v = static_cast<double>(q) / b;
      const double bv[4] = {(1 - v) * (1 - v) * (1 - v), 3 * v * (1 - v) * (1 - v), 3 * v * v * (1 - v), v * v * v};
      double p[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const double w = bu[i] * bv[j];
          // The control points lie row by row, i going with u and j with v, so the caller must
          // pass 16 of them in that order.
          p[0] += w * control[i * 4 + j].x;
          p[1] += w * control[i * 4 + j].y;
          p[2] += w * control[i * 4 + j].z;
        }
      unsigned char bytes[24];
      for (int k = 0; k < 3; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &p[k], 8);
        // Writes the low byte first whatever the machine's own byte order.
        for (int byte = 0; byte < 8; ++byte) bytes[k * 8 + byte] = static_cast<unsigned char>(bits >> (8 * byte));
      }
      if (std::fwrite(bytes, 1, 24, f) != 24) std::abort();
    }
  }
  // Closing flushes what is still buffered and removes the temporary file, all within the
  // baseline's time.
  std::fclose(f);
}

void BM_SurfaceFitFourByFourAt200(benchmark::State& state) {
  set_output_sink(quiet);
  // Starts the module only if nothing in this process has done so yet.
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  init_cursor_module();
  DatabaseFacade* database = new_database_facade();
  if (!database) std::abort();
  make_database_current_full(database);
  std::vector<Point3> control;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) control.push_back(Point3{double(i), double(j), double((i * j) % 3)});
  g_surface_fit_type = 6;
  // Must match the 200, 200 passed to basis_products_to_file below, or the two sides would compute
  // different grids.
  g_surface_density1 = g_surface_density2 = 200;
  double own = 0.0, baseline = 0.0;
  for (auto _ : state) {
    // Blanks the record so that nothing from the previous round's sequence end carries over into
    // the new polyline head.
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = 0x10;
    // Four by four has to agree with the 16 control points appended as vertices below.
    g_current_entity.mesh_counts[0] = g_current_entity.mesh_counts[1] = 4;
    if (append_current_entity() != 0) std::abort();
    // Kept now, because each further append makes its own entity the current one.
    const ObjectId head = g_current_entity_id;
    for (const Point3& p : control) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.vertex_flags = 0x40;
      g_current_entity.point2 = p;
      if (append_current_entity() != 0) std::abort();
    }
    g_current_entity.type = kCoreSequenceEnd;
    if (append_current_entity() != 0) std::abort();
    close_current_entity();
    // Building the mesh is left out of the time; going back to its head and fitting the surface
    // are counted.
    auto start = Clock::now();
    seek_current_entity(head);
    fit_surface_to_mesh(nullptr);
    close_current_entity();
    own += seconds_since(start);
    start = Clock::now();
    basis_products_to_file(control, 200, 200);
    baseline += seconds_since(start);
  }
  report(state, own, baseline);
}
// The count is fixed, and each iteration adds another mesh to the same database.
BENCHMARK(BM_SurfaceFitFourByFourAt200)->Iterations(3);

}  // namespace
