// One block reference arrayed 100 x 100 over a block of 10 lines, drawn into the screen views
// through the entity drawing (the block's entities walked once per cell with the cell's
// transform), against the same 100,000 lines drawn one by one as plain lines of the drawing, in
// the same run and into the same views.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/vector_output.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kBlockLines = 10;
constexpr int kCells = 100;  // columns and rows
// Wider than the block, which reaches from 0 to 0.95 in x and from 0 to 1 in y, so neighbouring
// cells do not overlap.
constexpr double kSpacing = 2.0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Line j of the block, from its base point.
void block_line(int j, Point3* a, Point3* b) {
  *a = Point3{0.1 * j, 0.0, 0.0};
  *b = Point3{0.1 * j + 0.05, 1.0, 0.0};
}

// Appends one line to the current database and returns its id, or kNullId if the append failed.
// The id is taken while the line is still the current entity, before the close.
ObjectId append_line(const Point3& a, const Point3& b) {
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = a;
  g_current_entity.point2 = b;
  if (append_current_entity() != 0) return kNullId;
  const ObjectId id = current_entity_id();
  close_current_entity();
  return id;
}

// Sets up the module, the raster screen, the block and both versions of the picture in its
// constructor. Each early return leaves ready false, which the benchmark tests before it draws.
// The driver is a member because g_display_driver keeps pointing at it, so this object has to
// outlive all drawing.
struct Drawing {
  RasterDisplayDriver driver;
  ObjectId reference;
  std::vector<ObjectId> lines;
  bool ready = false;

  Drawing() {
    module_start();
    install_entity_classes();
    init_cursor_module();
    g_close_counter_setting = 0;
    new_current_database();
    if (driver.openScreen(1024, 768) != 0) return;
    g_display_driver = &driver;
    install_screen_drawing();
    if (start_screen_views() != 0) return;
    // The block: its markers and 10 lines about the origin.
    DbObjectFacade* table = nullptr;
    if (open_object(&table, g_block_table, 1, 0) != StatusOk) return;
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    record->impl()->setName("CELL");
    ObjectId record_id;
    const Status added = static_cast<TableFacade*>(table)->add(&record_id, record);
    // Closed before the result is looked at, so that the table does not stay open when the add
    // fails.
    table->close();
    if (added != StatusOk) return;
    DbObjectFacade* marker = nullptr;
    if (record->impl()->openBlockBegin(&marker, 1) == StatusOk) marker->close();
    if (record->impl()->openBlockEnd(&marker, 1) == StatusOk) marker->close();
    for (int j = 0; j < kBlockLines; ++j) {
      Point3 a, b;
      block_line(j, &a, &b);
      // The block's lines are made from block_line, as are the plain lines further down, so the
      // two pictures can only differ by the cell offsets.
      LineFacade* line = new_line(Point3d(a.x, a.y, a.z), Point3d(b.x, b.y, b.z));
      ObjectId id;
      if (record->impl()->appendEntity(&id, line) == StatusOk) line->close();
    }
    record->close();
    CoreBlockRecord core;
    // The reference names its block by index, not by id, so the new record is looked up by the
    // name it was given above.
    const int index = find_table_record(&g_block_table, "CELL", &core);
    if (index < 0) return;
    // The arrayed reference, and the same lines placed plainly.
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreBlockReference;
    g_current_entity.block_index = static_cast<int16_t>(index);
    // One entity stands for 100 x 100 cells; with 10 lines in the block that makes the 100,000
    // lines of the other side.
    g_current_entity.column_count = g_current_entity.row_count = kCells;
    g_current_entity.column_spacing = g_current_entity.row_spacing = kSpacing;
    if (append_current_entity() != 0) return;
    reference = current_entity_id();
    close_current_entity();
    for (int row = 0; row < kCells; ++row)
      for (int column = 0; column < kCells; ++column)
        for (int j = 0; j < kBlockLines; ++j) {
          Point3 a, b;
          block_line(j, &a, &b);
          const double dx = column * kSpacing, dy = row * kSpacing;
          lines.push_back(append_line(Point3{a.x + dx, a.y + dy, 0.0}, Point3{b.x + dx, b.y + dy, 0.0}));
        }
    ready = !reference.isNull();
  }
};

// Built at the first call and kept until the program ends, so repeated calls of the benchmark
// share one drawing.
Drawing& drawing() {
  static Drawing d;
  return d;
}

// Every line the drawing hands to the output, counted: both sides must draw the same number.
long g_vectors = 0;
void count_line(Point3*) { ++g_vectors; }

// Makes the work list equal to the full viewport list by copying each next_viewport into
// next_work. It runs before each draw call, once for the reference and once per plain line, inside
// the timed spans.
ViewportRecord* views() {
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) v->next_work = v->next_viewport;
  return g_viewport_list;
}

void BM_ArrayReferenceAgainstPlainLines(benchmark::State& state) {
  Drawing& d = drawing();
  if (!d.ready) {
    state.SkipWithError("the drawing could not be set up");
    return;
  }
  double own = 0.0, base = 0.0;
  // The counting hook is in place only while this benchmark draws; the previous one is put back
  // after the loop.
  const LineOutputHook saved = g_line_output_hook;
  g_line_output_hook = count_line;
  for (auto _ : state) {
    g_vectors = 0;
    auto start = Clock::now();
    draw_entity_into_views(d.reference, views());
    close_current_entity();
    own += seconds_since(start);
    // Kept aside before the counter is cleared for the plain lines.
    const long referenced = g_vectors;
    g_vectors = 0;
    start = Clock::now();
    for (const ObjectId& id : d.lines) draw_entity_into_views(id, views());
    close_current_entity();
    base += seconds_since(start);
    // Equal counts alone are not enough: if nothing reached the output, both would be 0 and the
    // times would mean nothing.
    if (referenced != g_vectors || referenced == 0) state.SkipWithError("the reference and the lines drew different output");
  }
  g_line_output_hook = saved;
  state.counters["time_ratio"] = base > 0 ? own / base : 0.0;
  state.counters["lines"] = static_cast<double>(d.lines.size());
}
BENCHMARK(BM_ArrayReferenceAgainstPlainLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
