// Lines through the bridge against lines built in the database directly.
//   BM_LineRecordsThroughTheBridge: 100,000 line records committed through the bridge
//     (append_current_entity: the object of the record's class made and filled from the record,
//     a fresh handle, linked into model space, made current) and read back with the cursor
//     (next_entity and the record filled from each line), against building the same 100,000
//     lines directly (a line object, its points and thickness set, appended to the open model
//     space record, closed) and reading each back by id (open, its points, close), in a new
//     database each, in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Module {
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    // Both sides keep every object in memory: no paging out on closes.
    g_close_counter_setting = 0;
  }
};

void ensure_module() { static Module module; }

double point_value(int i) { return static_cast<double>(i % 1000) * 0.5; }

// The bridge side in the current database; the sum of the coordinates read back. The time of
// the commits alone goes into *commit_time.
double bridge_side(long* count, double* commit_time) {
  const auto start = Clock::now();
  for (int i = 0; i < kLines; ++i) {
    close_current_entity();
    g_current_entity.type = kCoreLine;
    g_current_entity.layer = 0;
    g_current_entity.colour = 256;
    g_current_entity.linetype = kLinetypeByLayer;
    g_current_entity.sheet_space = 0;
    g_current_entity.thickness = 1.0;
    g_current_entity.point1 = Point3{point_value(i), 0.0, 0.0};
    g_current_entity.point2 = Point3{point_value(i), 1.0, 0.0};
    if (append_current_entity() != 0) return -1.0;
  }
  close_current_entity();
  *commit_time += seconds_since(start);
  double sum = 0.0;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    reread_current_entity();
    sum += g_current_entity.point1.x + g_current_entity.point2.y + g_current_entity.thickness;
    ++*count;
  }
  close_current_entity();
  return sum;
}

// The direct side in its own database.
double direct_side(DatabaseFacade* database, long* count, double* build_time) {
  const auto start = Clock::now();
  DbObjectFacade* table = nullptr;
  database->blockTable(&table, 0);
  DbObjectFacade* record = nullptr;
  static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &record, 0);
  table->close();
  std::vector<ObjectId> ids;
  ids.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    LineFacade* line = new_line(Point3d(point_value(i), 0.0, 0.0), Point3d(point_value(i), 1.0, 0.0));
    line->setThickness(1.0);
    ObjectId id;
    static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, line);
    line->close();
    ids.push_back(id);
  }
  record->close();
  *build_time += seconds_since(start);
  double sum = 0.0;
  for (ObjectId id : ids) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return -1.0;
    auto* line = static_cast<LineFacade*>(object);
    Point3d start;
    Point3d end;
    line->startPoint(&start);
    line->endPoint(&end);
    sum += start.x + end.y + line->thickness();
    object->close();
    ++*count;
  }
  return sum;
}

void BM_LineRecordsThroughTheBridge(benchmark::State& state) {
  ensure_module();
  double bridge_time = 0;
  double direct_time = 0;
  double commit_time = 0;
  double build_time = 0;
  for (auto _ : state) {
    state.PauseTiming();
    new_current_database();
    reset_append_targets();
    state.ResumeTiming();
    long bridged = 0;
    auto start = Clock::now();
    const double bridge_sum = bridge_side(&bridged, &commit_time);
    bridge_time += seconds_since(start);

    state.PauseTiming();
    discard_all_databases();
    DatabaseFacade* direct = new_database();
    state.ResumeTiming();
    long built = 0;
    start = Clock::now();
    const double direct_sum = direct_side(direct, &built, &build_time);
    direct_time += seconds_since(start);
    state.PauseTiming();
    delete_database(direct);
    state.ResumeTiming();

    benchmark::DoNotOptimize(bridge_sum);
    if (bridged != kLines || built != kLines || bridge_sum != direct_sum)
      state.SkipWithError("the bridge and the direct build disagree");
  }
  const double per = 1e9 / (static_cast<double>(kLines) * static_cast<double>(state.iterations()));
  state.counters["bridge_ns_per_line"] = bridge_time * per;
  state.counters["direct_ns_per_line"] = direct_time * per;
  state.counters["commit_ns_per_line"] = commit_time * per;
  state.counters["build_ns_per_line"] = build_time * per;
  state.counters["time_ratio"] = bridge_time / direct_time;
}
BENCHMARK(BM_LineRecordsThroughTheBridge)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
