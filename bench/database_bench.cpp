// The database's own work on many objects: adding 100,000 new objects (each takes the next
// handle, gets its id entry and is closed) and finding each again by its handle. The baseline
// does the same with the same objects in a std::unordered_map keyed by handle value, so the
// ratio (database time over map time) shows what the handle table and the add protocol cost
// beyond a plain hash map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 100000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void start_module() {
  if (!g_dispatcher) module_start();
}

DbObjectFacade* new_object() { return new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade(); }

uint64_t value_of(const Handle64& h) { return (uint64_t{h.highWord()} << 32) | h.lowWord(); }

void report(benchmark::State& state, double database, double map) {
  const double per = 1e9 / (static_cast<double>(kObjects) * static_cast<double>(state.iterations()));
  state.counters["database_ns_per_object"] = database * per;
  state.counters["map_ns_per_object"] = map * per;
  state.counters["time_ratio"] = database / map;
}

// Adding: object creation, addObject and close, then the database's destruction, which deletes
// the objects. The baseline creates the same objects, maps them under consecutive handles and
// deletes them.
void BM_DatabaseAddObjects(benchmark::State& state) {
  start_module();
  double database_time = 0, map_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    DatabaseFacade* database = new_database_facade();
    for (int i = 0; i < kObjects; ++i) {
      DbObjectFacade* object = new_object();
      ObjectId id;
      database->addObject(&id, object);
      object->close();
      benchmark::DoNotOptimize(id);
    }
    delete_runtime_object(database);
    database_time += seconds_since(start);

    start = Clock::now();
    {
      std::unordered_map<uint64_t, DbObjectFacade*> map;
      uint64_t handle = 1;
      for (int i = 0; i < kObjects; ++i) map.emplace(handle++, new_object());
      for (auto& [h, object] : map) delete_runtime_object(object);
    }
    map_time += seconds_since(start);
  }
  report(state, database_time, map_time);
}
BENCHMARK(BM_DatabaseAddObjects)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// Finding every object by its handle, in the order they were added.
void BM_DatabaseFindByHandle(benchmark::State& state) {
  start_module();
  DatabaseFacade* database = new_database_facade();
  std::vector<Handle64> handles;
  std::unordered_map<uint64_t, IdEntry*> map;
  handles.reserve(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    DbObjectFacade* object = new_object();
    ObjectId id;
    database->addObject(&id, object);
    object->close();
    Handle64 h;
    object->getHandle(&h);
    handles.push_back(h);
    map.emplace(value_of(h), id.entry());
  }
  double database_time = 0, map_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const Handle64& h : handles) {
      ObjectId id;
      database->idFromHandle(&id, 0, h, 0);
      benchmark::DoNotOptimize(id);
    }
    database_time += seconds_since(start);

    start = Clock::now();
    for (const Handle64& h : handles) {
      auto found = map.find(value_of(h));
      benchmark::DoNotOptimize(found);
    }
    map_time += seconds_since(start);
  }
  report(state, database_time, map_time);
  delete_runtime_object(database);
}
BENCHMARK(BM_DatabaseFindByHandle)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
