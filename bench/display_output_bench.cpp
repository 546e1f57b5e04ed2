// The display output against baselines run in the same process on the same data: a long dashed
// line against drawing its dashes as plain segments; the chords of many circles into four views
// against one view (the four share one vertex sequence); and the scan-line fill of a polygon
// covering the viewport against writing the same pixels with memset.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/curve_output.h"
#include "display/entity_display_state.h"
#include "display/polygon_fill.h"
#include "display/vector_output.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tracery;

// Grows through every run and is never reset. Its value means nothing; handing it to DoNotOptimize
// keeps the hook's additions from being dropped as dead work.
std::int64_t g_sink = 0;
// Does almost nothing per vector, so the timings measure the output code and not a device.
void count_vector(std::int32_t what, std::int32_t a, std::int32_t, std::int32_t c, std::int32_t) {
  g_sink += what + a + c;
}

// Overwrites the whole record, links included, so it has to run before use_views.
void set_view(ViewportRecord& v, double size, double resolution) {
  v = ViewportRecord{};
  v.view_left = v.screen_window[0] = 0.0;
  v.view_right = v.screen_window[1] = size;
  v.view_lower = v.screen_window[2] = 0.0;
  v.view_upper = v.screen_window[3] = size;
  v.integer_scale_x = v.integer_scale_y = 10.0;
  v.curve_resolution[0] = resolution;
  v.curve_resolution[1] = 1.0;
}

// Relinks only the first n records and ends the chain there, so one array can serve as four views
// and then as one. n must be at least 1. The globals keep pointers into the caller's array and
// must be cleared before it goes out of scope.
void use_views(ViewportRecord* views, int n) {
  for (int i = 0; i < n; ++i) views[i].next_work = i + 1 < n ? &views[i + 1] : nullptr;
  g_viewport_work_list = g_current_viewport = g_viewport_list = &views[0];
}

LinetypePattern g_dash_pattern;
// Ignores the linetype number and reports success, so any number gets the dash pattern.
int serve_pattern(int, LinetypePattern& out) {
  out = g_dash_pattern;
  return 1;
}

void BM_DashedLineAgainstItsSolidDashes(benchmark::State& state) {
  ViewportRecord view;
  set_view(view, 20000.0, 1.0);
  use_views(&view, 1);
  g_device_vector_hook = count_vector;
  g_dash_pattern = LinetypePattern{};
  g_dash_pattern.count = 2;
  // Half a unit drawn, then half a unit of gap: one dash per unit of line.
  g_dash_pattern.lengths[0] = 0.5;
  g_dash_pattern.lengths[1] = -0.5;
  g_dash_pattern.length = 1.0;
  g_entity_display_services.read_linetype_pattern = serve_pattern;
  const double length = 10000.0;
  // The dashes the engine draws, as plain segments for the baseline.
  std::vector<Point3> dashes;
  // Gives 10,000 dashes as point pairs: 10 to 10.5, 11 to 11.5, and so on up to 10009 to 10009.5.
  for (double x = 0.0; x < length; x += 1.0) {
    dashes.push_back({10.0 + x, 50.0, 0.0});
    dashes.push_back({10.0 + x + 0.5, 50.0, 0.0});
  }
  // Both sides run in the same loop, so the framework's own time covers their sum. Only these
  // separate totals can be compared.
  double own_ns = 0, base_ns = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    g_entity_display.linetype = 1;
    Point3 line[2] = {{10.0, 50.0, 0.0}, {10.0 + length, 50.0, 0.0}};
    output_line_with_linetype(line, 0);
    const auto t1 = Clock::now();
    for (std::size_t i = 0; i < dashes.size(); i += 2) {
      Point3 seg[2] = {dashes[i], dashes[i + 1]};
      output_line(seg);
    }
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(g_sink);
  // The length serves as the dash count only because the pattern repeats every 1.0 units.
  const double dash_count = static_cast<double>(state.iterations()) * length;
  state.counters["dashes_per_second"] = own_ns > 0 ? dash_count / (own_ns * 1e-9) : 0.0;
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
  g_entity_display_services = EntityDisplayServices{};
  reset_vector_output_state();
  // The view is a local, so no global may still point to it after the return.
  g_viewport_work_list = g_current_viewport = g_viewport_list = nullptr;
}

// Chords of 10,000 circles into four views (ours) and into one (the baseline). The argument
// picks the four views' resolutions: 0 all as the one view, 1 one detail view and three coarser.
void BM_CircleChordsFourViewsAgainstOne(benchmark::State& state) {
  ViewportRecord views[4];
  // The first view gets 4.0 for either argument, so the one-view baseline stays the same; with
  // argument 1 the other three get 0.25.
  for (int i = 0; i < 4; ++i) set_view(views[i], 1000.0, state.range(0) == 0 || i == 0 ? 4.0 : 0.25);
  g_device_vector_hook = count_vector;
  g_current_entity.type = kCoreCircle;
  const int circles = 10000;
  auto draw_all = [&]() {
    for (int c = 0; c < circles; ++c) {
      // A 100 by 100 grid with a spacing of 8. Circle 205 has its centre at (140, 116) and radius
      // 5. The circles stay between 91 and 901, inside every view.
      g_entity_centre = {100.0 + (c % 100) * 8.0, 100.0 + (c / 100) * 8.0, 0.0};
      g_entity_radius = 3.0 + (c % 7);
      draw_curve_with_linetype(0, 0);
    }
  };
  double own_ns = 0, base_ns = 0;
  for (auto _ : state) {
    use_views(views, 4);
    const auto t0 = Clock::now();
    draw_all();
    const auto t1 = Clock::now();
    use_views(views, 1);
    // Taken after the relinking, so switching views counts for neither side.
    const auto t2 = Clock::now();
    draw_all();
    const auto t3 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  benchmark::DoNotOptimize(g_sink);
  // A ratio near 4 would mean that each view costs as much as the single one; sharing shows as a
  // lower value.
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
  reset_vector_output_state();
  reset_curve_output_state();
  g_viewport_work_list = g_current_viewport = g_viewport_list = nullptr;
}

struct Frame {
  std::vector<std::uint8_t> pixels;
  int width;
};
// Both ends are inclusive and may come in either order: x from 1279 to 0 writes 1280 bytes.
// Nothing is clipped here, so spans must lie inside the frame.
void fill_span(void* context, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  Frame* f = static_cast<Frame*>(context);
  if (y1 != y2) return;  // outline edges along y
  const int lo = x1 < x2 ? x1 : x2, hi = x1 < x2 ? x2 : x1;
  std::memset(&f->pixels[static_cast<std::size_t>(y1) * f->width + lo], 7, static_cast<std::size_t>(hi - lo + 1));
}

void BM_FillViewportPolygonAgainstMemset(benchmark::State& state) {
  const int width = 1280, height = 1024;
  Frame frame{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height), width};
  DevicePolygon polygon;
  // Corners are pixel positions, hence the minus 1: the last column is 1279 and the last row 1023.
  polygon.points = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
  double own_ns = 0, base_ns = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    fill_device_polygon(polygon, fill_span, &frame, 1);
    const auto t1 = Clock::now();
    // One call per row, like the spans, and a value other than fill_span's 7, so each side
    // overwrites the other's pixels.
    for (int y = 0; y < height; ++y) std::memset(&frame.pixels[static_cast<std::size_t>(y) * width], 9, width);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(frame.pixels.data());
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

BENCHMARK(BM_DashedLineAgainstItsSolidDashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleChordsFourViewsAgainstOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillViewportPolygonAgainstMemset)->Unit(benchmark::kMillisecond);

}  // namespace
