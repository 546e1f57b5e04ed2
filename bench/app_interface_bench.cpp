// The application interface's hot paths. Raising an event that no subscription matches, against
// as many calls of an empty function through a pointer; and testing 100,000 entities against a
// selection filter of a layer name and a colour, against a scan that compares the same two
// fields by number. time_ratio gives ours over the baseline: lower is better.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "appinterface/app_events.h"
#include "appinterface/selection_filter.h"
#include "bridge/database_bridge.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void quiet(const char*) {}

void report(benchmark::State& state, double own, double baseline) {
  state.counters["time_ratio"] = own / baseline;
}

void empty_call(int, const void*) {}
// The pointer is volatile, so the compiler must load it for each call and can neither inline the
// empty function nor drop the loop around it.
void (*volatile g_empty)(int, const void*) = empty_call;

void BM_NotifyWithoutSubscriber(benchmark::State& state) {
  constexpr int kCalls = 100000;
  double own = 0.0, baseline = 0.0;
  const ObjectId id;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) notify_event(kEventEntityErased, &id);
    own += seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kCalls; ++i) g_empty(kEventEntityErased, &id);
    baseline += seconds_since(start);
  }
  // The loop is meant to measure events that nobody receives. If any were left pending, the
  // figures would describe another case, so the run stops.
  if (events_pending()) std::abort();
  report(state, own, baseline);
}
BENCHMARK(BM_NotifyWithoutSubscriber);

// Makes a single unlinked node with its own copy of the text; the caller sets next itself.
TypedValue* text_node(int16_t code, const char* text) {
  TypedValue* node = app_list_node_new(code);
  node->value.text = static_cast<char*>(string_heap_alloc(std::strlen(text) + 1));
  std::memcpy(node->value.text, text, std::strlen(text) + 1);
  return node;
}

void BM_FilterOfLayerAndColour(benchmark::State& state) {
  constexpr int kEntities = 100000;
  set_output_sink(quiet);
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  if (!new_current_database()) std::abort();
  make_database_current_full(g_current_database);
  // The scan later compares against the index returned here, so it does not depend on which number
  // WALLS was given. A negative index means there is no such layer.
  const int walls = layer_index_by_name("WALLS", 1);
  layer_index_by_name("DOORS", 1);
  if (walls < 0) std::abort();
  // The entities' two fields: layers 0..2, colours 1..7.
  std::vector<int16_t> layers(kEntities), colours(kEntities);
  // The pair of layer and colour repeats every 21 entities, as 3 and 7 share no factor. If WALLS
  // has index 1, the first match is i = 7 (7 % 3 = 1, colour 1), then 28, 49 and so on: 4,762
  // matches in a pass of 100,000.
  for (int i = 0; i < kEntities; ++i) {
    layers[static_cast<size_t>(i)] = static_cast<int16_t>(i % 3);
    colours[static_cast<size_t>(i)] = static_cast<int16_t>(1 + i % 7);
  }
  // Two linked nodes, the layer name and the colour; an entity has to satisfy both to match.
  TypedValue* list = text_node(8, "WALLS");
  list->next = app_list_node_new(62);
  list->next->value.int16 = 1;
  int flags = 0;
  CompiledFilter* filter = compile_filter_list(-1, &flags, kFilterModeSelection, list);
  // The list goes before the filter is first used, so the compiled filter must hold whatever it
  // needs by itself.
  app_list_free(list);
  if (!filter) std::abort();
  double own = 0.0, baseline = 0.0;
  long matched = 0, expected = 0;
  for (auto _ : state) {
    // The filter is made current for our pass only and taken away again before the scan, so it is
    // no longer the current one when it is freed at the end.
    set_current_selection_filter(filter);
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    auto start = Clock::now();
    for (int i = 0; i < kEntities; ++i) {
      g_current_entity.layer = layers[static_cast<size_t>(i)];
      g_current_entity.colour = colours[static_cast<size_t>(i)];
      // The final comparison with the scan needs each match to add exactly 1 here.
      matched += entity_matches_filter(filter);
    }
    own += seconds_since(start);
    set_current_selection_filter(nullptr);
    start = Clock::now();
    for (int i = 0; i < kEntities; ++i) {
      // The volatile copies make the compiler fetch both fields for each entity. Without them it
      // could fold the scan into vector instructions and the baseline would no longer be a plain
      // loop.
      volatile int16_t layer = layers[static_cast<size_t>(i)];
      volatile int16_t colour = colours[static_cast<size_t>(i)];
      expected += layer == walls && colour == 1;
    }
    baseline += seconds_since(start);
  }
  // Both counts add up over all iterations, so they must agree whatever number of iterations the
  // library chose.
  if (matched != expected) std::abort();
  free_compiled_filter(filter);
  report(state, own, baseline);
}
BENCHMARK(BM_FilterOfLayerAndColour);

}  // namespace
