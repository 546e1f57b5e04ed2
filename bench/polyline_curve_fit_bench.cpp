// Curve fitting of a closed 2D polyline of 10^4 vertices in the drawing (every segment becomes
// two arcs: each vertex written back and a joint vertex inserted, through the bridge) against
// the same biarc arithmetic over an array of the points, in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/polyline_curve_fit.h"
#include "core/current_entity.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kVertices = 10000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Module {
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    g_close_counter_setting = 0;
  }
};
void ensure_module() { static Module module; }

// A wavy closed outline about the origin.
Point3 corner(int i) {
  const double a = 2.0 * 3.14159265358979323846 * i / kVertices;
  const double r = 1000.0 + 5.0 * std::sin(37.0 * a);
  return Point3{r * std::cos(a), r * std::sin(a), 0.0};
}

ObjectId store_polyline() {
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags = 1;
  g_current_entity.follow_flag = 1;
  if (append_current_entity() != 0) return kNullId;
  const ObjectId header = g_current_entity_id;
  for (int i = 0; i < kVertices; ++i) {
    // A bare begin keeps the vertex fields of the record before it (the last fit's joints).
    begin_entity_bare(kCoreVertex);
    g_current_entity.point2 = corner(i);
    g_current_entity.bulge = 0.0;
    g_current_entity.vertex_start_width = g_current_entity.vertex_end_width = 0.0;
    g_current_entity.vertex_flags = 0;
    g_current_entity.tangent_direction = 0.0;
    if (append_current_entity() != 0) return kNullId;
  }
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) return kNullId;
  close_current_entity();
  return header;
}

// The vertices of the polyline: after a fit, the corners and one joint each.
int vertex_count(ObjectId header) {
  seek_current_entity(header);
  int count = 0;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) ++count;
  close_current_entity();
  return count;
}

struct V2 {
  double x, y;
};
struct Joint {
  double x, y, b1, b2;
};

// The plain side: chord-mean tangents and the equal-legged biarc of every segment, with the
// bulges of its two arcs.
size_t biarcs_over_array(const std::vector<V2>& p, std::vector<V2>& tangents, std::vector<Joint>& out) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    const V2& a = p[(i + n - 1) % n];
    const V2& b = p[i];
    const V2& c = p[(i + 1) % n];
    const double l1 = std::hypot(b.x - a.x, b.y - a.y), l2 = std::hypot(c.x - b.x, c.y - b.y);
    const double tx = (b.x - a.x) / l1 * l2 + (c.x - b.x) / l2 * l1, ty = (b.y - a.y) / l1 * l2 + (c.y - b.y) / l2 * l1;
    const double tl = std::hypot(tx, ty);
    tangents[i] = V2{tx / tl, ty / tl};
  }
  size_t made = 0;
  for (size_t i = 0; i < n; ++i) {
    const V2& s = p[i];
    const V2& e = p[(i + 1) % n];
    const V2& t1 = tangents[i];
    const V2& t2 = tangents[(i + 1) % n];
    const double vx = e.x - s.x, vy = e.y - s.y, vv = vx * vx + vy * vy;
    const double vt = vx * (t1.x + t2.x) + vy * (t1.y + t2.y), gap = 1.0 - (t1.x * t2.x + t1.y * t2.y);
    const double d = gap <= 1e-12 ? vv / (2.0 * vt) : (-vt + std::sqrt(vt * vt + 2.0 * gap * vv)) / (2.0 * gap);
    const double jx = 0.5 * (s.x + d * t1.x + e.x - d * t2.x), jy = 0.5 * (s.y + d * t1.y + e.y - d * t2.y);
    const double cx = jx - s.x, cy = jy - s.y, wx = e.x - jx, wy = e.y - jy;
    const double b1 = (t1.x * cy - t1.y * cx) / (t1.x * cx + t1.y * cy + std::hypot(cx, cy));
    const double b2 = (wx * t2.y - wy * t2.x) / (wx * t2.x + wy * t2.y + std::hypot(wx, wy));
    out[made++] = Joint{jx, jy, b1, b2};
  }
  return made;
}

void BM_CurveFitOfAClosedPolyline(benchmark::State& state) {
  ensure_module();
  std::vector<V2> points(kVertices), tangents(kVertices);
  std::vector<Joint> joints(kVertices);
  for (int i = 0; i < kVertices; ++i) points[static_cast<size_t>(i)] = V2{corner(i).x, corner(i).y};
  double ours = 0.0, plain = 0.0;
  size_t sink = 0;
  for (auto _ : state) {
    state.PauseTiming();
    new_current_database();
    reset_append_targets();
    const ObjectId header = store_polyline();
    state.ResumeTiming();
    auto start = Clock::now();
    seek_current_entity(header);
    const int rc = polyline_curve_fit(1);
    close_current_entity();
    ours += seconds_since(start);
    start = Clock::now();
    sink += biarcs_over_array(points, tangents, joints);
    plain += seconds_since(start);
    state.PauseTiming();
    if (header.isNull() || rc != 0 || vertex_count(header) != 2 * kVertices)
      state.SkipWithError("the polyline could not be fitted");
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(joints.data());
  state.counters["fit_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
  state.counters["array_ms"] = plain * 1e3 / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = ours / plain;
}
BENCHMARK(BM_CurveFitOfAClosedPolyline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
