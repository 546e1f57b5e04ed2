// Making entities from applications' group-code lists: 10,000 lines made from their lists
// (type, layer, colour and both ends), against the same lines written straight into the
// current-entity record and appended, each run into a new drawing. time_ratio gives ours over
// the baseline: lower is better.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "appinterface/app_entity_lists.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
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

constexpr int kLines = 10000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void quiet(const char*) {}

// Links the new node behind *tail and moves *tail on to it. A null *tail starts a new chain, so
// the caller must keep the first node returned: nothing else leads back to the head.
TypedValue* node(int16_t code, TypedValue** tail) {
  TypedValue* n = app_list_node_new(code);
  if (*tail) (*tail)->next = n;
  *tail = n;
  return n;
}

TypedValue* text_node(int16_t code, const char* text, TypedValue** tail) {
  TypedValue* n = node(code, tail);
  // The node gets its own copy from the string heap, terminator included: "LINE" takes 5 bytes.
  n->value.text = static_cast<char*>(string_heap_alloc(std::strlen(text) + 1));
  std::memcpy(n->value.text, text, std::strlen(text) + 1);
  return n;
}

// The list of line i, as an application hands it.
TypedValue* line_list(int i) {
  TypedValue* tail = nullptr;
  TypedValue* first = text_node(0, "LINE", &tail);
  text_node(8, "0", &tail);
  // Colours run from 1 to 7 and repeat: i = 6 gives 7, i = 7 gives 1 again. The baseline uses the
  // same expression, so both sides make the same lines.
  node(62, &tail)->value.int16 = static_cast<int16_t>(1 + i % 7);
  TypedValue* a = node(10, &tail);
  a->value.point[0] = i;
  a->value.point[1] = 0.0;
  TypedValue* b = node(11, &tail);
  b->value.point[0] = i;
  b->value.point[1] = 1.0;
  return first;
}

void start_drawing() {
  if (!new_current_database()) std::abort();
  make_database_current_full(g_current_database);
}

// The next drawing discards this one.
void end_drawing() { close_current_entity(); }

void BM_LinesFromLists(benchmark::State& state) {
  set_output_sink(quiet);
  // The library may call this function several times while it settles the iteration count, so the
  // module is started only while there is no dispatcher.
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  init_cursor_module();
  std::vector<TypedValue*> lists(kLines);
  // The lists are built once, outside the timed spans, and every iteration reads them again. They
  // must therefore come through each call unchanged, and are freed only after the last iteration.
  for (int i = 0; i < kLines; ++i) lists[static_cast<size_t>(i)] = line_list(i);
  double own = 0.0, baseline = 0.0;
  for (auto _ : state) {
    start_drawing();
    // The clock starts once the new drawing stands, so creating it counts for neither side.
    auto start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
      ObjectId made;
      if (app_make_entity_from_list(lists[static_cast<size_t>(i)], &made) != kMakeDone) std::abort();
    }
    own += seconds_since(start);
    end_drawing();
    start_drawing();
    start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
      close_current_entity();
      // Starting from an empty record keeps fields of the previous line out of this one; only the
      // type, colour and end points are then filled in.
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreLine;
      g_current_entity.colour = static_cast<int16_t>(1 + i % 7);
      g_current_entity.point1 = Point3{static_cast<double>(i), 0.0, 0.0};
      g_current_entity.point2 = Point3{static_cast<double>(i), 1.0, 0.0};
      if (append_current_entity() != 0) std::abort();
    }
    close_current_entity();
    baseline += seconds_since(start);
    end_drawing();
  }
  for (TypedValue* list : lists) app_list_free(list);
  // Both sums run over all iterations before the division: 0.3 s against 0.2 s gives 1.5.
  state.counters["time_ratio"] = own / baseline;
}
BENCHMARK(BM_LinesFromLists)->Unit(benchmark::kMillisecond);

}  // namespace
