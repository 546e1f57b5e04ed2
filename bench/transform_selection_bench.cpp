// The transform of a selection against transforming the same points in a plain loop.
//   BM_MoveOfLines: 100,000 lines moved through transform_selection with the commands' own
//     callback (each opened for write, its stored fields transformed by the open transformation
//     context and closed, with the undo record and notifications of a write-back), against the
//     same 200,000 end points mapped by the context's matrix in a plain loop, in the same
//     iteration. The lines are made (untimed) in a new database each iteration. A new database
//     records no undo, so this case moves without before-images.
//   BM_MoveOfLinesWithUndo: the same with undo recording on, as the MOVE command runs: every
//     line's before-image is recorded and appended to the undo journal at its close.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/transform_selection.h"
#include "core/transform_context.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "foundation/matrix.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Module {
  Module() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    g_close_counter_setting = 0;
  }
};

void ensure_module() { static Module module; }

double value(int i) { return static_cast<double>(i % 1000) * 0.5; }

std::vector<ObjectId> make_lines(std::vector<Point3>* points) {
  std::vector<ObjectId> ids;
  ids.reserve(kLines);
  points->clear();
  for (int i = 0; i < kLines; ++i) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = Point3{value(i), 0.0, 0.0};
    g_current_entity.point2 = Point3{value(i), 1.0, 0.0};
    if (append_current_entity() != 0) break;
    ids.push_back(g_current_entity_id);
    points->push_back(g_current_entity.point1);
    points->push_back(g_current_entity.point2);
  }
  close_current_entity();
  return ids;
}

void run_move(benchmark::State& state, bool undo) {
  ensure_module();
  double ours = 0.0;
  double baseline = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    new_current_database();
    reset_append_targets();
    std::vector<Point3> points;
    const std::vector<ObjectId> ids = make_lines(&points);
    if (undo) {
      set_undo_journal_recording(1);
      database_impl_of(g_current_database)->setUndoRecording(1);
    }
    g_edit_base_point = Point3{0.0, 0.0, 0.0};
    g_edit_second_point = Point3{3.0, 4.0, 0.0};
    g_edit_scale = 1.0;
    g_edit_angle = 0.0;
    set_edit_transform(1);
    const TransformMatrix matrix = compose_transform_context();
    state.ResumeTiming();

    auto start = Clock::now();
    transform_selection(ids, transform_by_edit_context, kTransformNoEvents);
    ours += seconds_since(start);

    start = Clock::now();
    double sum = 0.0;
    for (Point3& p : points) {
      transform_point(p, p, matrix, 1);
      sum += p.x + p.y;
    }
    baseline += seconds_since(start);

    state.PauseTiming();
    benchmark::DoNotOptimize(sum);
    set_edit_transform(0);
    seek_current_entity(ids.back());
    const bool moved = g_current_entity.point2.x == points.back().x && g_current_entity.point2.y == points.back().y;
    close_current_entity();
    if (ids.size() != static_cast<size_t>(kLines) || !moved) state.SkipWithError("the move and the loop disagree");
    const bool journalled = !undo || undo_journal_end() > 0;
    if (undo) {
      if (undo_journal_write_failed()) state.SkipWithError("the undo journal could not be written");
      discard_undo_journal();
      set_undo_journal_recording(0);
    }
    if (!journalled) state.SkipWithError("the move journalled nothing with undo on");
    discard_all_databases();
    state.ResumeTiming();
  }
  const double per = 1e9 / (static_cast<double>(kLines) * static_cast<double>(state.iterations()));
  state.counters["move_ns_per_line"] = ours * per;
  state.counters["loop_ns_per_line"] = baseline * per;
  state.counters["time_ratio"] = ours / baseline;
}

void BM_MoveOfLines(benchmark::State& state) { run_move(state, false); }
BENCHMARK(BM_MoveOfLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MoveOfLinesWithUndo(benchmark::State& state) { run_move(state, true); }
BENCHMARK(BM_MoveOfLinesWithUndo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
