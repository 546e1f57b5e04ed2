// Hidden-line output: the stage's store, visibility and replay of a grid of faces seen from
// above, against a plain loop that reads the same vertices and writes their edges; and the banded
// raster rendering of triangles against a plain depth-buffer loop filling the same pixels.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_search.h"
#include "output/banded_raster.h"
#include "output/hidden_line_stage.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plane carries the face's depth separately from its corners: the stage receives both, while
// the plain loop reads only the corners.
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
      // A level plane whose constant is the depth. One step in i adds 3 and one step in j adds 1
      // before the remainder by 7, so squares sharing an edge can't be equal: i=2, j=1 gives 0,
      // its right neighbour 3 and the one above it 1.
      f.plane = {0.0, 0.0, static_cast<double>((i * 3 + j) % 7)};
      out.push_back(f);
    }
  }
  return out;
}

// Both sides of the comparison add their lines here, and the total goes to DoNotOptimize after the
// loop, so the compiler can't drop the work being timed.
double g_sink = 0.0;
void sink_line(const Point3* d) { g_sink += d[0].x + d[1].y; }

// Writes four edges a face, the last one closing back to corner 0 through the remainder by 4. An
// edge shared by two squares is written twice, as nothing is hidden or merged here.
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
    // mkdtemp overwrites the X's in place, so the name must be a writable array. If it fails, path
    // stays empty and the destructor has no directory to remove.
    char name[] = "/tmp/tracery-bench-XXXXXX";
    if (mkdtemp(name)) path = name;
    set_temp_directory(path.c_str());
  }
  ~WorkDirectory() {
    set_temp_directory(nullptr);
    // rmdir removes only an empty directory, so the work file has to be gone before this object is
    // destroyed.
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
    // A failed flush does not return at once, so the stage is still closed below.
    if (hidden_line_flush() != 0) state.SkipWithError("the flush failed");
    hidden_line_close();
    ours += seconds_since(start);
    raw += plain_loop(faces);
  }
  benchmark::DoNotOptimize(g_sink);
  state.counters["segments"] = static_cast<double>(g_hidden_line_counters.segments);
  state.counters["time_ratio"] = ours / raw;
}
// The argument is the grid's side: 100 gives 10,000 faces and 40,000 plain edges, 10 gives 100
// faces.
BENCHMARK(BM_HiddenLineItemStore)->Name("HiddenLine/ItemStore")->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

struct Triangle {
  std::int32_t xy[6];
  RasterPlane plane;
  int colour;
};

// The fixed seed repeats the same triangles from run to run. The second and third corners lie
// within 40 pixels of the first and are clamped to the picture, so x = 1010 + 40 becomes 1023 at
// width 1024; plain_z_buffer relies on this, as it does not clip rows. Colours start at 1 because
// 0 marks an empty pixel there.
std::vector<Triangle> random_triangles(int n, int width, int height) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), size(-40, 40), colour(1, 255);
  std::uniform_real_distribution<double> depth(-100, 100), slope(-0.2, 0.2);
  std::vector<Triangle> out;
  for (int i = 0; i < n; ++i) {
    Triangle t;
    const int x = px(rng), y = py(rng);
    t.xy[0] = x;
    t.xy[1] = y;
    t.xy[2] = std::clamp(x + size(rng), 0, width - 1);
    t.xy[3] = std::clamp(y + size(rng), 0, height - 1);
    t.xy[4] = std::clamp(x + size(rng), 0, width - 1);
    t.xy[5] = std::clamp(y + size(rng), 0, height - 1);
    t.plane = {slope(rng), slope(rng), depth(rng)};
    t.colour = colour(rng);
    out.push_back(t);
  }
  return out;
}

long g_pixels = 0;
void sink_run(int colour, int x1, int x2, int row) { g_pixels += (x2 - x1 + 1) + colour + row; }

// A plain depth buffer: each triangle's rows filled between its edges, the nearer kept.
double plain_z_buffer(const std::vector<Triangle>& tris, int width, int height) {
  const auto start = Clock::now();
  // The start depth lies behind every triangle: with slopes up to 0.2 and a constant down to -100,
  // a 1024 x 768 picture reaches only about -458.
  std::vector<float> depth(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1e30f);
  std::vector<std::uint8_t> colour(depth.size(), 0);
  for (const Triangle& t : tris) {
    const int y0 = std::min({t.xy[1], t.xy[3], t.xy[5]}), y1 = std::max({t.xy[1], t.xy[3], t.xy[5]});
    for (int y = y0; y <= y1; ++y) {
      double xs[3];
      int n = 0;
      for (int i = 0; i < 3; ++i) {
        const double ax = t.xy[2 * i], ay = t.xy[2 * i + 1];
        const double bx = t.xy[(2 * i + 2) % 6], by = t.xy[(2 * i + 3) % 6];
        // An edge covers its lower y but not its upper one, so a corner joining rows 0 to 5 and 5
        // to 9 counts once at row 5. A row therefore gets either no crossings or two, and level
        // edges never reach the division.
        if (ay == by || y < std::min(ay, by) || y >= std::max(ay, by)) continue;
        xs[n++] = ax + (y - ay) * (bx - ax) / (by - ay);
      }
      if (n < 2) continue;
      // Rounding inwards keeps the whole pixels between the edges: crossings at 3.2 and 7.9 fill 4
      // to 7, while 3.2 and 3.8 fill none.
      const int from = static_cast<int>(std::ceil(std::min(xs[0], xs[1])));
      const int to = static_cast<int>(std::floor(std::max(xs[0], xs[1])));
      for (int x = std::max(0, from); x <= std::min(width - 1, to); ++x) {
        const float z = static_cast<float>(t.plane.a * x + t.plane.b * y + t.plane.c);
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        // Larger z is nearer, and at equal depth the later triangle wins.
        if (z >= depth[at]) {
          depth[at] = z;
          colour[at] = static_cast<std::uint8_t>(t.colour);
        }
      }
    }
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (const int c = colour[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)])
        sink_run(c, x, x, y);
  return seconds_since(start);
}

void BM_HiddenLineBandedRaster(benchmark::State& state) {
  WorkDirectory dir;
  constexpr int kWidth = 1024, kHeight = 768;
  const std::vector<Triangle> tris = random_triangles(static_cast<int>(state.range(0)), kWidth, kHeight);
  double ours = 0, raw = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    RasterSpool spool;
    if (raster_spool_open(spool) != 0) {
      state.SkipWithError("the spool did not open");
      return;
    }
    // No triangle has colour -1, so the first one always writes its attribute; after that only a
    // change of colour does.
    int pen = -1;
    for (const Triangle& t : tris) {
      if (t.colour != pen) raster_spool_attribute(spool, 0, -1, pen = t.colour, 0);
      raster_spool_polygon(spool, 3, t.xy, nullptr, &t.plane);
    }
    RasterRender r;
    r.width = kWidth;
    r.height = kHeight;
    r.run = sink_run;
    if (render_raster_spool(spool, r, nullptr) != 0) state.SkipWithError("the render failed");
    raster_spool_close(spool);
    ours += seconds_since(start);
    raw += plain_z_buffer(tris, kWidth, kHeight);
  }
  benchmark::DoNotOptimize(g_pixels);
  state.counters["time_ratio"] = ours / raw;
}
BENCHMARK(BM_HiddenLineBandedRaster)->Name("HiddenLine/BandedRaster")->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
