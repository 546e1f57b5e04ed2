// The audit of a drawing's entities.
//   BM_AuditEntities/N: AUDIT without fix mode over N clean lines of model space (the table and
//     block passes included, every entity read and checked) against a walk of the same entity
//     records through the entity iterator without checks, in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "entities/entity_classes.h"
#include "files/audit_command.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "api/facade.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

void quiet(const char*) {}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void make_lines(int count) {
  for (int i = 0; i < count; ++i) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = Point3{static_cast<double>(i % 1000), 0.0, 0.0};
    g_current_entity.point2 = Point3{static_cast<double>(i % 1000), 1.0, 0.0};
    if (append_current_entity() != 0) std::abort();
  }
  close_current_entity();
}

void BM_AuditEntities(benchmark::State& state) {
  set_output_sink(quiet);
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  init_cursor_module();
  g_close_counter_setting = 0;
  DatabaseFacade* database = new_database_facade();
  if (!database) std::abort();
  make_database_current_full(database);
  const int count = static_cast<int>(state.range(0));
  make_lines(count);
  double audit_time = 0.0, walk_time = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    // The argument 0 selects the run without fix mode, so the drawing stays the same from one
    // iteration to the next.
    const int result = audit_command(0);
    audit_time += seconds_since(start);
    // A result other than clean would mean that time went into handling errors, so the run is
    // reported as failed.
    if (result != kAuditClean) state.SkipWithError("the drawing is not clean");

    start = Clock::now();
    long walked = 0;
    double sum = 0.0;
    // Each walk has to start from the first entity again; the loop below ends only when the
    // iterator has run out.
    rewind_entity_iterator();
    while (next_entity() == 0) {
      // The sum makes the walk use a field of each record, and DoNotOptimize keeps the compiler
      // from discarding it.
      sum += g_current_entity.point1.x;
      ++walked;
    }
    close_current_entity();
    benchmark::DoNotOptimize(sum);
    walk_time += seconds_since(start);
    // The walk must meet exactly the lines made above; otherwise the two times would cover
    // different amounts of work.
    if (walked != count) state.SkipWithError("the walk missed entities");
  }
  // Seconds summed over all iterations become milliseconds per iteration: 0.6 s over 3 iterations
  // gives 200.
  state.counters["audit_ms"] = audit_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["walk_ms"] = walk_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = audit_time / walk_time;
}
BENCHMARK(BM_AuditEntities)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
