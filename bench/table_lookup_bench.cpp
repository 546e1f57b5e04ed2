// Name look-ups and appends on a layer table of 100,000 records, against a std::map keyed by
// the same names in the same process. The look-up goes through the table's open check, the
// upper-cased copy of the key and the sorted name index; the append through the table's
// duplicate check, the database's add and the index insertion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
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

constexpr int kRecords = 100000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class LayerFacade : public DbObjectFacade {
 public:
  LayerFacade() : DbObjectFacade(0) {
    void* memory = module_alloc(sizeof(LayerRecordImpl));
    if (memory) bind_impl(this, new (memory) LayerRecordImpl(this));
  }
  RuntimeClass* isA() const override { return g_layer_record_class_desc; }
};

// Layer names in a shuffled order, as a drawing's layers arrive.
std::vector<std::string> layer_names() {
  std::vector<std::string> names;
  names.reserve(kRecords);
  char text[32];
  for (int i = 0; i < kRecords; ++i) {
    std::snprintf(text, sizeof text, "LAYER_%06d_%c", (i * 7919) % kRecords, 'A' + i % 26);
    names.emplace_back(text);
  }
  std::mt19937 random(12345);
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

struct Drawing {
  DatabaseFacade* database = nullptr;
  LayerTableFacade* table = nullptr;
};

// A database with an empty layer table, open for write.
Drawing new_drawing() {
  if (!g_dispatcher) module_start();
  // The table's own work is measured: no paging out of closed records every thousand closes.
  g_close_counter_setting = 0;
  Drawing d;
  d.database = new_database_facade();
  if (!d.database) return d;
  d.table = new (interface_alloc(sizeof(LayerTableFacade))) LayerTableFacade;
  ObjectId id;
  if (d.database->addObject(&id, d.table) != StatusOk) d.table = nullptr;
  return d;
}

// Appends every name; the seconds taken, or -1 when an append fails.
double append_all(Drawing& d, const std::vector<std::string>& names) {
  const auto start = Clock::now();
  for (const std::string& name : names) {
    auto* record = new (interface_alloc(sizeof(LayerFacade))) LayerFacade;
    table_record_impl_of(record)->storeName(name.c_str());
    ObjectId id;
    if (d.table->add(&id, record) != StatusOk) return -1.0;
    record->close();
  }
  return seconds_since(start);
}

void BM_TableLookup(benchmark::State& state) {
  const std::vector<std::string> names = layer_names();
  Drawing d = new_drawing();
  if (!d.table || append_all(d, names) < 0) {
    state.SkipWithError("table set-up failed");
    return;
  }
  std::map<std::string, ObjectId> baseline;
  for (const std::string& name : names) {
    ObjectId id;
    d.table->getIdByName(name.c_str(), &id, 0);
    baseline.emplace(name, id);
  }
  std::vector<std::string> probes(names.begin(), names.end());
  std::mt19937 random(99);
  std::shuffle(probes.begin(), probes.end(), random);

  double table_seconds = 0.0;
  double map_seconds = 0.0;
  size_t found = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const std::string& probe : probes) {
      ObjectId id;
      found += d.table->getIdByName(probe.c_str(), &id, 0) == StatusOk;
      benchmark::DoNotOptimize(id);
    }
    table_seconds += seconds_since(start);
    start = Clock::now();
    for (const std::string& probe : probes) {
      auto it = baseline.find(probe);
      found += it != baseline.end();
      benchmark::DoNotOptimize(it);
    }
    map_seconds += seconds_since(start);
  }
  if (found != 2 * probes.size() * static_cast<size_t>(state.iterations())) state.SkipWithError("a name was lost");
  const double lookups = static_cast<double>(probes.size()) * static_cast<double>(state.iterations());
  state.counters["table_lookups_per_s"] = lookups / table_seconds;
  state.counters["map_lookups_per_s"] = lookups / map_seconds;
  state.counters["time_ratio"] = table_seconds / map_seconds;  // above 1: the table is slower
  d.table->close();
  delete_runtime_object(d.database);
}
BENCHMARK(BM_TableLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TableAppend(benchmark::State& state) {
  const std::vector<std::string> names = layer_names();
  double table_seconds = 0.0;
  double map_seconds = 0.0;
  for (auto _ : state) {
    Drawing d = new_drawing();
    if (!d.table) {
      state.SkipWithError("table set-up failed");
      return;
    }
    // The index exists from the first append on, so every append also maintains it.
    const double seconds = append_all(d, names);
    if (seconds < 0) {
      state.SkipWithError("append failed");
      return;
    }
    table_seconds += seconds;
    const auto start = Clock::now();
    std::map<std::string, ObjectId> baseline;
    for (const std::string& name : names) {
      if (baseline.find(name) == baseline.end()) baseline.emplace(name, ObjectId());
    }
    map_seconds += seconds_since(start);
    benchmark::DoNotOptimize(baseline);
    d.table->close();
    delete_runtime_object(d.database);
  }
  const double appends = static_cast<double>(names.size()) * static_cast<double>(state.iterations());
  state.counters["table_appends_per_s"] = appends / table_seconds;
  state.counters["map_inserts_per_s"] = appends / map_seconds;
  state.counters["time_ratio"] = table_seconds / map_seconds;
}
BENCHMARK(BM_TableAppend)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
