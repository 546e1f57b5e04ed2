// The multi-line's walks over its vertex records.
//   BM_MultiLineExplode/N: the pieces that the explode makes of a multi-line of N vertices and 4
//     unbroken elements (every element's crossing points gathered into its polyline) against a
//     plain loop computing the same crossing points (position plus miter times distance).
//   BM_MultiLineClosestPoint/N: the closest point of the pieces to a point against a linear scan
//     of the same segments for the nearest point.
// Each iteration times both sides on the same data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <new>
#include <vector>

#include "api/multi_line_style_facade.h"
#include "entities/entity_classes.h"
#include "entities/multi_line_entity.h"
#include "model/database/multi_line_style.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

struct Scene {
  DatabaseFacade* database = nullptr;
  MultiLineFacade* line = nullptr;
  explicit Scene(int vertices) {
    static const bool started = [] {
      module_start();
      install_entity_classes();
      return true;
    }();
    (void)started;
    database = new_database_facade();
    auto* style = new (interface_alloc(sizeof(MultiLineStyleFacade))) MultiLineStyleFacade;
    ObjectId id;
    database_impl_of(database)->addObject(&id, style);
    style->reset();
    style->setName("FOUR");
    for (double offset : {1.5, 0.5, -0.5, -1.5}) style->addElementById(nullptr, offset, 1, kNullId);
    style->close();
    line = static_cast<MultiLineFacade*>(create_multi_line_facade());
    line->setStyle(id);
    line->setNormal(Vector3d(0, 0, 1));
    // A zigzag: every corner mitred.
    for (int i = 0; i < vertices; ++i) line->appendVertex(Point3d(i * 10.0, (i % 2) * 7.0, 0.0));
  }
  ~Scene() {
    close_cached_style();
    delete_runtime_object(line);
    delete_runtime_object(database);
  }
};

// The crossing points of every element at every vertex, element by element.
size_t baseline_points(const MultiLineImpl* m, std::vector<Point3d>* out) {
  out->clear();
  const int n = m->numElements();
  for (int e = 0; e < n; ++e)
    for (int i = 0; i < m->numVertices(); ++i) {
      const MultiLineVertex* v = m->vertexRecord(i);
      out->push_back(v->position + v->miter.times(v->lists[static_cast<size_t>(e)][0]));
    }
  return out->size();
}

void BM_MultiLineExplode(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  const MultiLineImpl* m = scene.line->multiLineImpl();
  std::vector<Point3d> points;
  double own_ns = 0.0, base_ns = 0.0;
  size_t sink_count = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    MultiLinePieceSink sink;
    sink.draw = false;
    m->drawOrExplode(&sink);
    for (const MultiLinePiece& piece : sink.pieces) sink_count += piece.points.size();
    const auto t1 = Clock::now();
    sink_count += baseline_points(m, &points);
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink_count);
  state.counters["own_ns"] = own_ns / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = base_ns / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

// The nearest point of the segments through consecutive points of each element.
Point3d baseline_closest(const std::vector<Point3d>& points, int per_element, const Point3d& to) {
  Point3d best;
  double best_d = -1.0;
  for (size_t start = 0; start < points.size(); start += static_cast<size_t>(per_element))
    for (int k = 1; k < per_element; ++k) {
      const Point3d& a = points[start + static_cast<size_t>(k - 1)];
      const Point3d& b = points[start + static_cast<size_t>(k)];
      const Vector3d ab = b - a;
      double t = (to - a).dot(ab) / ab.lengthSquared();
      t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
      const Point3d p = a + ab.times(t);
      const double d = p.distanceTo(to);
      if (best_d < 0.0 || d < best_d) {
        best_d = d;
        best = p;
      }
    }
  return best;
}

void BM_MultiLineClosestPoint(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  Scene scene(vertices);
  const MultiLineImpl* m = scene.line->multiLineImpl();
  std::vector<Point3d> points;
  baseline_points(m, &points);
  const Point3d to(vertices * 5.0, 3.3, 0.0);
  double own_ns = 0.0, base_ns = 0.0, sum = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Point3d near;
    m->closestPointTo(to, &near, 0, 0);
    sum += near.x;
    const auto t1 = Clock::now();
    sum += baseline_closest(points, vertices, to).x;
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["own_ns"] = own_ns / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = base_ns / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

BENCHMARK(BM_MultiLineExplode)->Arg(100)->Arg(10000);
BENCHMARK(BM_MultiLineClosestPoint)->Arg(100)->Arg(10000);

}  // namespace
