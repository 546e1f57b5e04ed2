// The rebuild of an associative hatch after one side of its boundary moved, against the
// generation of the same hatch over the same boundary.
//   BM_HatchRebuild/N: a closed polygon of N lines (radius 1000, each side reaching a little past
//     its corners) hatched associatively with 1000
//     lines across it; each iteration moves one side a little outwards and rebuilds the hatch
//     (the boundary traced again from the seed, a boundary polyline made, the hatch generated
//     and written, the old one erased, the links moved). In the same iteration the hatch is
//     generated once more over a polyline of the same N sides (its pieces collected, the lines
//     crossed, the block written), the work the rebuild cannot do without. time_ratio gives
//     the rebuild over that generation: the target is at most 2. (A boundary of more objects
//     than an entity's extended data can name, some 1800, cannot be associative: 1024 is the
//     largest case.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/create/boundary_hatch.h"
#include "commands/create/hatch_association.h"
#include "commands/create/hatch_command.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "core/current_entity.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "selection/object_selection.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr double kRadius = 1000.0;
constexpr int kLines = 1000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kOverhang = 0.05;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "BM_HatchRebuild: %s\n", what);
  std::abort();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Module {
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    // The rebuild's reports go nowhere.
    set_output_sink([](const char*) {});
  }
};

Point3 corner(int i, int sides) {
  const double a = 2.0 * kPi * i / sides;
  return Point3{kRadius * std::cos(a), kRadius * std::sin(a), 0.0};
}

ObjectId add_line(const Point3& a, const Point3& b) {
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = a;
  g_current_entity.point2 = b;
  if (append_current_entity() != 0) fail("a line was not added");
  const ObjectId id = g_current_entity_id;
  close_current_entity();
  return id;
}

void use_pattern() {
  std::snprintf(g_hatch_pattern_name, sizeof g_hatch_pattern_name, "U");
  g_hatch_spacing = 2.0 * kRadius / kLines;
  g_hatch_angle = 0.3;
  g_hatch_double = 0;
}

void BM_HatchRebuild(benchmark::State& state) {
  static Module module;
  const int sides = static_cast<int>(state.range(0));
  // A drawing with its standing records (the program's application name among them).
  DatabaseFacade* database = new_database_facade();
  if (!database) fail("no database");
  make_database_current_full(database);
  reset_append_targets();
  std::vector<ObjectId> lines;
  // Each side reaches a little past its corners, so that a side moved a little still crosses
  // its neighbours and the boundary stays closed.
  for (int i = 0; i < sides; ++i) {
    const Point3 a = corner(i, sides), b = corner(i + 1, sides);
    const double dx = (b.x - a.x) * kOverhang, dy = (b.y - a.y) * kOverhang;
    lines.push_back(add_line(Point3{a.x - dx, a.y - dy, 0.0}, Point3{b.x + dx, b.y + dy, 0.0}));
  }
  use_pattern();
  BoundarySet set;
  set.associative = 1;
  set.user_set = lines;  // no question about the number of objects in view
  set.pixel_size = 1e-3;  // as the command takes it without a view
  if (pick_boundary_at(&set, Point3{0.05 * kRadius, 0.025 * kRadius, 0.0}) != 0) fail("no boundary around the pick");
  if (make_hatch_from_loops(&set) != 1) fail("no hatch was made");
  free_boundary_set(&set);
  // The baseline's boundary: a closed polyline of the same sides, far away from the polygon.
  std::vector<Point3> far;
  for (int i = 0; i < sides; ++i) {
    const Point3 p = corner(i, sides);
    far.push_back(Point3{p.x + 4.0 * kRadius, p.y, 0.0});
  }
  close_current_entity();
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags = 1;
  g_current_entity.follow_flag = 1;
  if (append_current_entity() != 0) fail("the baseline polyline was not added");
  const ObjectId polyline = g_current_entity_id;
  for (const Point3& p : far) {
    begin_entity_bare(kCoreVertex);
    g_current_entity.point2 = p;
    if (append_current_entity() != 0) fail("the baseline polyline was not added");
  }
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) fail("the baseline polyline was not added");
  close_current_entity();

  double own = 0.0, baseline = 0.0;
  // The move keeps the side crossing its neighbours: a tenth of what the overhang allows at the
  // turn between neighbouring sides.
  const double side = 2.0 * kRadius * std::sin(kPi / sides);
  double step = 0.1 * kOverhang * side * std::sin(2.0 * kPi / sides);
  for (auto _ : state) {
    // One side moves outwards and back in turn, so that the boundary stays the same size.
    seek_current_entity(lines[0]);
    const Point3 a = corner(0, sides), b = corner(1, sides);
    const double nx = (a.x + b.x) / 2.0, ny = (a.y + b.y) / 2.0, n = std::hypot(nx, ny);
    g_current_entity.point1.x += step * nx / n;
    g_current_entity.point1.y += step * ny / n;
    g_current_entity.point2.x += step * nx / n;
    g_current_entity.point2.y += step * ny / n;
    update_current_entity();
    close_current_entity();
    step = -step;
    auto start = Clock::now();
    if (rebuild_hatches_of({lines[0]}) != 1) fail("the hatch was not rebuilt");
    own += seconds_since(start);

    start = Clock::now();
    reset_previous_selection();
    temp_list_find_or_add(&g_previous_selection, polyline, nullptr, 0);
    use_pattern();
    if (hatch_command(kHatchQuiet | kHatchBoundarySupplied | kHatchNoUndoRecord | kHatchNotAssociative) != 1)
      fail("the baseline made no hatch");
    baseline += seconds_since(start);
    const ObjectId made = last_generated_hatch();
    reset_previous_selection();
    seek_current_entity(made);
    erase_current_entity_dropping_display_1();
    close_current_entity();
  }
  state.counters["time_ratio"] = own / baseline;
}
BENCHMARK(BM_HatchRebuild)->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
