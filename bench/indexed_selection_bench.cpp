// Window selection on the screen, where the candidates come from the spatial index, against a
// brute-force test of every line's box.
//   BM_IndexedWindowSelection/<lines in the window>: 100,000 lines in a 400 x 250 grid, drawn
//     into the views of a raster screen and filed in the spatial index; a window selection
//     through select_objects (answers "W", two corners and an empty answer) against a walk of
//     the same drawing with the entity cursor that tests each line's two end points against the
//     window, in the same iteration. Run for a small window (100 lines) and for the whole grid
//     (more candidates than are worth seeking: the drawing is walked in order).
#include <benchmark/benchmark.h>

#include "selection_grid.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <deque>
#include <string>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/point_entry.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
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

RasterDisplayDriver g_driver;

struct Module {
  bool ok = false;
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    install_selection_filter_hooks();
    install_point_entry();
    set_answer_source(scripted);
    set_output_sink(quiet);
    g_close_counter_setting = 0;
    ok = load_catalogue() && g_driver.openScreen(640, 480) == 0;
    g_display_driver = &g_driver;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    install_selection_display_conversion();
  }
};

void BM_IndexedWindowSelection(benchmark::State& state) {
  static Module module;
  if (!module.ok) {
    state.SkipWithError("the message catalogue or the screen was not found");
    return;
  }
  new_current_database();
  if (start_screen_views() != 0) {
    state.SkipWithError("the views did not start");
    return;
  }
  draw_lines();
  file_drawing_entities();
  const int side = static_cast<int>(state.range(0));
  const double x2 = side == 0 ? kColumns : 9.75, y2 = side == 0 ? kLines / kColumns : 9.25;
  const long expected = side == 0 ? kLines : 100;
  char corner[64];
  std::snprintf(corner, sizeof corner, "%.2f,%.2f", x2, y2);
  double ours = 0.0, baseline = 0.0;
  long nodes = 0, whole = 0, drawing_order = 0;
  for (auto _ : state) {
    g_answers = {"W", "-0.25,-0.25", corner, ""};
    g_index_walk_nodes_visited = 0;
    g_index_walk_nodes_taken_whole = 0;
    g_index_region_drawing_order_walks = 0;
    auto start = Clock::now();
    const int selected = select_objects_default(0, nullptr);
    ours += seconds_since(start);
    nodes = g_index_walk_nodes_visited;
    whole = g_index_walk_nodes_taken_whole;
    drawing_order = g_index_region_drawing_order_walks;
    start = Clock::now();
    const long counted = brute_force(-0.25, -0.25, x2, y2);
    baseline += seconds_since(start);
    if (selected != expected || counted != expected) state.SkipWithError("the selection and the brute force disagree");
  }
  close_temp_list(&g_previous_selection);
  destroy_index_tree();
  discard_all_databases();
  state.counters["selection_ms"] = 1e3 * ours / static_cast<double>(state.iterations());
  state.counters["brute_force_ms"] = 1e3 * baseline / static_cast<double>(state.iterations());
  state.counters["nodes_visited"] = static_cast<double>(nodes);
  // Nodes taken whole, and whether the entities of those nodes were read in the drawing's order.
  state.counters["nodes_taken_whole"] = static_cast<double>(whole);
  state.counters["drawing_order_walks"] = static_cast<double>(drawing_order);
  state.counters["time_ratio"] = ours / baseline;
}
BENCHMARK(BM_IndexedWindowSelection)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
