// Window selection against a brute-force test of every line's box.
//   BM_WindowSelection/<lines in the window>: 100,000 lines in a 400 x 250 grid; a window
//     selection through select_objects (answers "W", two corners and an empty answer; the
//     objects found, filtered and put into the previous-selection set), against a walk of the
//     same drawing with the entity cursor that tests each line's two end points against the
//     window, in the same iteration. Run for a small window (100 lines) and for the whole grid.
#include <benchmark/benchmark.h>

#include "selection_grid.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/point_entry.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"

namespace {

using namespace tracery;
using namespace tracery::bench;

struct Module {
  bool ok = false;
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    install_selection_filter_hooks();
    install_selection_display_conversion();
    install_point_entry();
    set_answer_source(scripted);
    set_output_sink(quiet);
    g_close_counter_setting = 0;
    ok = load_catalogue();
  }
};

void BM_WindowSelection(benchmark::State& state) {
  static Module module;
  if (!module.ok) {
    state.SkipWithError("the message catalogue was not found");
    return;
  }
  new_current_database();
  draw_lines();
  // A window of side columns x rows lines from the grid's corner.
  const int side = static_cast<int>(state.range(0));
  const double x2 = side == 0 ? kColumns : 9.75, y2 = side == 0 ? kLines / kColumns : 9.25;
  const long expected = side == 0 ? kLines : 100;
  char corner[64];
  std::snprintf(corner, sizeof corner, "%.2f,%.2f", x2, y2);
  double ours = 0.0, baseline = 0.0;
  for (auto _ : state) {
    g_answers = {"W", "-0.25,-0.25", corner, ""};
    auto start = Clock::now();
    const int selected = select_objects_default(0, nullptr);
    ours += seconds_since(start);
    start = Clock::now();
    const long counted = brute_force(-0.25, -0.25, x2, y2);
    baseline += seconds_since(start);
    if (selected != expected || counted != expected) state.SkipWithError("the selection and the brute force disagree");
  }
  close_temp_list(&g_previous_selection);
  discard_all_databases();
  state.counters["selection_ms"] = 1e3 * ours / static_cast<double>(state.iterations());
  state.counters["brute_force_ms"] = 1e3 * baseline / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = ours / baseline;
}
BENCHMARK(BM_WindowSelection)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
