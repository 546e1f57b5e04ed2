// Rebuilding an object's extended data: setItems of a chain of 20 items (the application and
// 19 values of every kind), 100,000 times in one run, against copying the same packed bytes
// with memcpy as often in the same run, the two alternating in blocks. time_ratio is ours over
// the copy. The allocations of the first and of the last thousand rebuilds are counted apart: a
// rebuild that recycles its buffers allocates as much at the end as at the start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/database_impl.h"
#include "model/objects/extended_data.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"

// Counts every malloc of the process while counting is on.
namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t size) {
  if (g_counting) ++g_allocations;
  return __libc_malloc(size);
}

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;
constexpr int kRebuilds = 100000;
constexpr int kCounted = 1000;
constexpr int kBlock = 1000;  // rebuilds (and copies) timed at a stretch

char* heap_text(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(string_heap_alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

TypedValue* append(TypedValue*& first, TypedValue*& last, int16_t code) {
  TypedValue* node = app_list_node_new(code);
  if (last)
    last->next = node;
  else
    first = node;
  last = node;
  return node;
}

// The application and 19 items.
TypedValue* twenty_items() {
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  append(first, last, 1001)->value.text = heap_text("BENCH");
  for (int i = 0; i < 4; ++i) {
    append(first, last, 1000)->value.text = heap_text("a label of text");
    append(first, last, 1070)->value.int16 = static_cast<int16_t>(i);
    append(first, last, 1071)->value.int32 = 100000 + i;
    append(first, last, 1040)->value.real = 0.5 * i;
  }
  TypedValue* point = append(first, last, 1010);
  point->value.point[0] = 1;
  point->value.point[1] = 2;
  point->value.point[2] = 3;
  append(first, last, 1002)->value.text = heap_text("{");
  append(first, last, 1002)->value.text = heap_text("}");
  return first;
}

void BM_SetItemsAgainstCopy(benchmark::State& state) {
  module_start();
  DatabaseFacade* database = new_database_facade();
  DbObjectFacade* table = nullptr;
  database_impl_of(database)->getTable(kAppNameTableKind, &table, 1);
  auto* record = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  record->setName("BENCH");
  ObjectId id;
  static_cast<TableFacade*>(table)->add(&id, record);
  record->close();
  table->close();

  TypedValue* chain = twenty_items();
  ExtendedDataList list;
  if (list.setItems(chain, database, nullptr) != StatusOk) {
    state.SkipWithError("setItems refused the items");
    return;
  }
  const std::vector<uint8_t> packed(list.firstEntry()->buffer, list.firstEntry()->buffer + list.packedSize());
  std::vector<uint8_t> target(packed.size());
  double ours = 0, copy = 0;
  long first_allocations = 0, last_allocations = 0;
  for (auto _ : state) {
    // Rebuilds and copies alternate in blocks, so that a pause of the machine weighs on both
    // alike.
    for (int block = 0; block < kRebuilds; block += kBlock) {
      auto start = Clock::now();
      for (int i = block; i < block + kBlock; ++i) {
        const bool counted = i < kCounted || i >= kRebuilds - kCounted;
        g_allocations = 0;
        g_counting = counted;
        benchmark::DoNotOptimize(list.setItems(chain, database, nullptr));
        g_counting = false;
        if (i < kCounted) first_allocations += g_allocations;
        if (i >= kRebuilds - kCounted) last_allocations += g_allocations;
      }
      ours += std::chrono::duration<double>(Clock::now() - start).count();
      start = Clock::now();
      for (int i = block; i < block + kBlock; ++i) {
        std::memcpy(target.data(), packed.data(), packed.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
      }
      copy += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  state.counters["packed_bytes"] = static_cast<double>(packed.size());
  state.counters["rebuilds_per_s"] = static_cast<double>(state.iterations()) * kRebuilds / ours;
  state.counters["allocations_per_rebuild_first"] = static_cast<double>(first_allocations) / (state.iterations() * kCounted);
  state.counters["allocations_per_rebuild_last"] = static_cast<double>(last_allocations) / (state.iterations() * kCounted);
  state.counters["time_ratio"] = ours / copy;  // ours over the baseline, lower is better
  app_list_free(chain);
  list.clear();
  free_extended_data_spare();
  delete_runtime_object(database);
  module_end();
}
BENCHMARK(BM_SetItemsAgainstCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
