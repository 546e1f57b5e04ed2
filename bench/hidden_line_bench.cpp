// Hidden-line output: the stage's store, visibility and replay of a grid of faces seen from
// above, against a plain loop that reads the same vertices and writes their edges.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_search.h"
#include "output/hidden_line_stage.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Face {
  HiddenLineVertex v[4];
  PlaneCoefficients plane;
};

// side x side unit squares, each at a depth of its own (0..6), so that neighbours differ.
std::vector<Face> grid_faces(int side) {
  std::vector<Face> out;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      Face f;
      const double c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) {
        f.v[k].x = i + c[k][0];
        f.v[k].y = j + c[k][1];
      }
      f.plane = {0.0, 0.0, static_cast<double>((i * 3 + j) % 7)};
      out.push_back(f);
    }
  }
  return out;
}

double g_sink = 0.0;
void sink_line(const Point3* d) { g_sink += d[0].x + d[1].y; }

double plain_loop(const std::vector<Face>& faces) {
  const auto start = Clock::now();
  for (const Face& f : faces) {
    for (int k = 0; k < 4; ++k) {
      const Point3 d[2] = {{f.v[k].x, f.v[k].y, 0.0}, {f.v[(k + 1) % 4].x, f.v[(k + 1) % 4].y, 0.0}};
      sink_line(d);
    }
  }
  return seconds_since(start);
}

// A private directory for the stage's work file, removed afterwards.
struct WorkDirectory {
  std::string path;
  WorkDirectory() {
    char name[] = "/tmp/tracery-bench-XXXXXX";
    if (mkdtemp(name)) path = name;
    set_temp_directory(path.c_str());
  }
  ~WorkDirectory() {
    set_temp_directory(nullptr);
    if (!path.empty()) rmdir(path.c_str());
  }
};

void BM_HiddenLineItemStore(benchmark::State& state) {
  WorkDirectory dir;
  const std::vector<Face> faces = grid_faces(static_cast<int>(state.range(0)));
  HiddenLineHooks hooks;
  hooks.line = sink_line;
  double ours = 0, raw = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (hidden_line_open(hooks) != 0) {
      state.SkipWithError("the stage did not open");
      return;
    }
    for (const Face& f : faces) hidden_line_store_polygon(&f.plane, 4, f.v);
    if (hidden_line_flush() != 0) state.SkipWithError("the flush failed");
    hidden_line_close();
    ours += seconds_since(start);
    raw += plain_loop(faces);
  }
  benchmark::DoNotOptimize(g_sink);
  state.counters["segments"] = static_cast<double>(g_hidden_line_counters.segments);
  state.counters["time_ratio"] = ours / raw;
}
BENCHMARK(BM_HiddenLineItemStore)->Name("HiddenLine/ItemStore")->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
