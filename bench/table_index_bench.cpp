// Layer records by index through the bridge's index cache, against reading a std::vector
// element; and layer indices by name (the table's name index, then the id's cached index),
// against a std::map from name to index. Both run on the same 1,000 layers in the same process.
// The core's pattern is a few records asked for over and over (the layers of consecutive
// entities), so the index probes alternate between two layers (time_ratio); counters give the
// same ratio for runs of eight probes of one layer and for probes that miss the cache and open
// the table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "bridge/table_index_cache.h"
#include "drawing/table_kinds.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kLayers = 1000;
constexpr int kProbes = 200000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Drawing {
  DatabaseFacade* database = nullptr;
  std::vector<ObjectId> ids;        // by index
  std::vector<std::string> names;   // by index
};

Drawing new_drawing() {
  if (!g_dispatcher) module_start();
  g_close_counter_setting = 0;
  Drawing d;
  d.database = new_database_facade();
  if (!d.database) return d;
  g_current_database = d.database;
  g_current_database_impl = database_impl_of(d.database);
  DbObjectFacade* table = nullptr;
  if (g_current_database_impl->getTable(kTableKindLayer, &table, 1) != StatusOk) return Drawing{};
  TableImpl* impl = table_impl_of(table);
  for (int i = 1; i < kLayers; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "LAYER_%05d", (i * 7919) % 100000);
    auto* record = new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade;
    table_record_impl_of(record)->storeName(name);
    ObjectId id;
    if (impl->add(&id, record) != StatusOk) return Drawing{};
    record->close();
  }
  for (int i = 0; i < impl->storedCount(); ++i) {
    ObjectId id;
    impl->getIdAt(i, &id);
    d.ids.push_back(id);
    std::string name;
    int erased = 0;
    impl->entryName(id, &name, &erased);
    d.names.push_back(name);
  }
  table->close();
  reset_table_index_caches();
  return d;
}

void end_drawing(Drawing& d) {
  reset_table_index_caches();
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  delete_runtime_object(d.database);
}

void BM_LayerByIndex(benchmark::State& state) {
  Drawing d = new_drawing();
  if (!d.database || d.ids.size() < 3) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<int> alternating(kProbes);
  for (int i = 0; i < kProbes; ++i) alternating[static_cast<size_t>(i)] = i % 2 ? 1 : 2;
  std::vector<int> random_probes(kProbes / 100);
  std::mt19937 random(7);
  for (int& p : random_probes) p = static_cast<int>(random() % d.ids.size());

  // Runs of eight probes of one layer, as entities drawn on one layer come in runs.
  std::vector<int> runs(kProbes);
  for (int i = 0; i < kProbes; ++i) runs[static_cast<size_t>(i)] = 1 + (i / 8) % 2;
  double cache_seconds = 0.0, vector_seconds = 0.0, miss_seconds = 0.0, miss_vector_seconds = 0.0;
  double run_seconds = 0.0, run_vector_seconds = 0.0;
  size_t wrong = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int index : alternating) {
      const ObjectId id = cached_id_of_table_index(index, kTableCodeLayer, d.database);
      benchmark::DoNotOptimize(id);
      wrong += id.isNull();
    }
    cache_seconds += seconds_since(start);
    start = Clock::now();
    for (int index : alternating) {
      const ObjectId id = d.ids[static_cast<size_t>(index)];
      benchmark::DoNotOptimize(id);
      wrong += id.isNull();
    }
    vector_seconds += seconds_since(start);
    start = Clock::now();
    for (int index : random_probes) {
      const ObjectId id = cached_id_of_table_index(index, kTableCodeLayer, d.database);
      benchmark::DoNotOptimize(id);
      wrong += id != d.ids[static_cast<size_t>(index)];
    }
    miss_seconds += seconds_since(start);
    start = Clock::now();
    for (int index : random_probes) {
      const ObjectId id = d.ids.at(static_cast<size_t>(index));
      benchmark::DoNotOptimize(id);
    }
    miss_vector_seconds += seconds_since(start);
    start = Clock::now();
    for (int index : runs) {
      const ObjectId id = cached_id_of_table_index(index, kTableCodeLayer, d.database);
      benchmark::DoNotOptimize(id);
      wrong += id.isNull();
    }
    run_seconds += seconds_since(start);
    start = Clock::now();
    for (int index : runs) {
      const ObjectId id = d.ids[static_cast<size_t>(index)];
      benchmark::DoNotOptimize(id);
      wrong += id.isNull();
    }
    run_vector_seconds += seconds_since(start);
  }
  if (wrong) state.SkipWithError("a look-up gave the wrong id");
  state.counters["time_ratio"] = cache_seconds / vector_seconds;
  state.counters["miss_time_ratio"] = miss_seconds / miss_vector_seconds;
  state.counters["run_time_ratio"] = run_seconds / run_vector_seconds;
  end_drawing(d);
}
BENCHMARK(BM_LayerByIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayerByName(benchmark::State& state) {
  Drawing d = new_drawing();
  if (!d.database || d.ids.size() < 3) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::map<std::string, int> baseline;
  for (size_t i = 0; i < d.names.size(); ++i) baseline.emplace(d.names[i], static_cast<int>(i));
  // Names of consecutive entities: the same two layers in turn.
  std::vector<std::string> probes;
  for (int i = 0; i < kProbes / 10; ++i) probes.push_back(d.names[static_cast<size_t>(i % 2 ? 1 : 2)]);

  DbObjectFacade* table = nullptr;
  g_current_database_impl->getTable(kTableKindLayer, &table, 0);
  const TableImpl* impl = table_impl_of(table);
  double bridge_seconds = 0.0, map_seconds = 0.0;
  long long sum_bridge = 0, sum_map = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const std::string& name : probes) {
      ObjectId id;
      impl->getIdByName(name.c_str(), &id, 0, 0);
      sum_bridge += table_index_of_id(id, kTableCodeLayer);
    }
    bridge_seconds += seconds_since(start);
    start = Clock::now();
    for (const std::string& name : probes) sum_map += baseline.find(name)->second;
    map_seconds += seconds_since(start);
  }
  table->close();
  if (sum_bridge != sum_map) state.SkipWithError("a name gave the wrong index");
  state.counters["time_ratio"] = bridge_seconds / map_seconds;
  end_drawing(d);
}
BENCHMARK(BM_LayerByName)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
