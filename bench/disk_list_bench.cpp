// Disk-backed lists against a std::vector of the same entries: appending a million entries,
// reading them back by position (in order and scattered), and the union of two lists of
// 100,000 entries that share half their entities; and 100,000 objects put into a list and its
// log with one bulk append against the same logged appends made one by one. Each iteration times both, so the ratio
// (list time / vector time) compares like with like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "foundation/disk_list.h"
#include "model/objects/id_resolution.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kMillion = 1000000;
constexpr int kUnionSize = 100000;

std::vector<IdEntry>& entities() {
  static std::vector<IdEntry> ids(kMillion + kUnionSize);
  return ids;
}

ObjectId id_of(int n) { return ObjectId(&entities()[static_cast<size_t>(n)]); }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void report(benchmark::State& state, double list, double vector, int64_t items) {
  state.counters["list_ns_per_entry"] = list * 1e9 / static_cast<double>(items * state.iterations());
  state.counters["vector_ns_per_entry"] = vector * 1e9 / static_cast<double>(items * state.iterations());
  state.counters["time_ratio"] = list / vector;
  state.SetItemsProcessed(items * state.iterations());
}

TempListEntry entry_of(int n) {
  TempListEntry e;
  e.id = id_of(n);
  e.value = n;
  return e;
}

void BM_AppendMillion(benchmark::State& state) {
  double list_time = 0, vector_time = 0;
  for (auto _ : state) {
    TempList list;
    open_temp_list(&list);
    auto start = Clock::now();
    for (int n = 0; n < kMillion; ++n) temp_list_append(&list, id_of(n), nullptr, nullptr, 0);
    list_time += seconds_since(start);
    benchmark::DoNotOptimize(list.count);
    close_temp_list(&list);

    start = Clock::now();
    std::vector<TempListEntry> vector;
    for (int n = 0; n < kMillion; ++n) vector.push_back(entry_of(n));
    benchmark::DoNotOptimize(vector.data());
    vector_time += seconds_since(start);
  }
  report(state, list_time, vector_time, kMillion);
}

// Positions 0..n-1 in order (range 0) or in a scattered order (range 1).
std::vector<int> positions(bool scattered) {
  std::vector<int> order(kMillion);
  for (int n = 0; n < kMillion; ++n) order[static_cast<size_t>(n)] = n;
  if (scattered) {
    std::uint32_t x = 12345;
    for (int n = kMillion - 1; n > 0; --n) {
      x = x * 1103515245u + 12345u;
      std::swap(order[static_cast<size_t>(n)], order[(x >> 8) % static_cast<std::uint32_t>(n + 1)]);
    }
  }
  return order;
}

void BM_NthMillion(benchmark::State& state) {
  std::vector<int> order = positions(state.range(0) != 0);
  TempList list;
  open_temp_list(&list);
  std::vector<TempListEntry> vector;
  for (int n = 0; n < kMillion; ++n) {
    temp_list_append_raw(&list, entry_of(n));
    vector.push_back(entry_of(n));
  }
  double list_time = 0, vector_time = 0;
  for (auto _ : state) {
    std::int64_t sum = 0;
    auto start = Clock::now();
    TempListEntry e;
    for (int n : order)
      if (temp_list_nth(&list, &e, n) >= 0) sum += e.value;
    list_time += seconds_since(start);
    benchmark::DoNotOptimize(sum);

    sum = 0;
    start = Clock::now();
    for (int n : order) {
      const TempListEntry& v = vector[static_cast<size_t>(n)];
      if (!temp_list_entry_is_deleted(v)) sum += v.value;
    }
    vector_time += seconds_since(start);
    benchmark::DoNotOptimize(sum);
  }
  report(state, list_time, vector_time, kMillion);
  close_temp_list(&list);
}

void BM_Union100k(benchmark::State& state) {
  // The second list starts half-way through the first: half its entities are shared.
  TempList first, second;
  open_temp_list(&first);
  open_temp_list(&second);
  std::vector<TempListEntry> first_vector, second_vector;
  for (int n = 0; n < kUnionSize; ++n) {
    temp_list_append(&first, id_of(n), nullptr, nullptr, 0);
    temp_list_append(&second, id_of(n + kUnionSize / 2), nullptr, nullptr, 0);
    first_vector.push_back(entry_of(n));
    second_vector.push_back(entry_of(n + kUnionSize / 2));
  }
  double list_time = 0, vector_time = 0;
  for (auto _ : state) {
    TempList result;
    auto start = Clock::now();
    temp_list_union(&result, &first, &second);
    list_time += seconds_since(start);
    benchmark::DoNotOptimize(result.count);
    close_temp_list(&result);

    start = Clock::now();
    std::vector<TempListEntry> united = first_vector;
    std::unordered_set<IdEntry*> present;
    for (const TempListEntry& e : united) present.insert(e.id.entry());
    for (const TempListEntry& e : second_vector)
      if (present.insert(e.id.entry()).second) united.push_back(e);
    benchmark::DoNotOptimize(united.data());
    vector_time += seconds_since(start);
  }
  report(state, list_time, vector_time, 2 * kUnionSize);
  close_temp_list(&first);
  close_temp_list(&second);
}

}  // namespace

// A window's worth of objects into a working set and its step log, all sharing one reference:
// the bulk append (ours) against one logged append an object (the baseline).
void BM_BulkAppendLogged100k(benchmark::State& state) {
  constexpr int kObjects = 100000;
  std::vector<TempListAppendItem> items;
  ReferenceNode* shared = new_reference(9);
  for (int n = 0; n < kObjects; ++n) items.push_back(TempListAppendItem{id_of(n), nullptr, shared});
  double bulk_time = 0, single_time = 0;
  for (auto _ : state) {
    TempList list, log;
    open_temp_list(&list);
    open_temp_list(&log);
    auto start = Clock::now();
    const int appended = temp_list_append_many(&list, &log, items.data(), kObjects, 0);
    bulk_time += seconds_since(start);
    if (appended != kObjects) state.SkipWithError("the bulk append stopped early");
    close_temp_list(&log);
    close_temp_list(&list);

    open_temp_list(&list);
    open_temp_list(&log);
    start = Clock::now();
    temp_list_reserve(&list, kObjects);
    temp_list_reserve(&log, kObjects);
    for (const TempListAppendItem& item : items)
      temp_list_append_logged(&list, &log, item.id, item.node, item.reference, 0);
    single_time += seconds_since(start);
    benchmark::DoNotOptimize(list.count);
    close_temp_list(&log);
    close_temp_list(&list);
  }
  release_reference(shared);
  const double entries = static_cast<double>(kObjects) * static_cast<double>(state.iterations());
  state.counters["bulk_ns_per_object"] = bulk_time * 1e9 / entries;
  state.counters["single_ns_per_object"] = single_time * 1e9 / entries;
  state.counters["time_ratio"] = bulk_time / single_time;
}

BENCHMARK(BM_AppendMillion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NthMillion)->Arg(0)->Arg(1)->ArgName("scattered")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Union100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkAppendLogged100k)->Unit(benchmark::kMillisecond)->UseRealTime();
