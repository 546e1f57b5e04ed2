// SAVE of a drawing of 100,000 lines and OPEN of drawings of lines, circles and arcs of 10,000,
// 100,000 and 1,000,000 entities. SAVE is the whole save of the current drawing onto its own file
// (written beside it, put on disk, the old file kept as the backup, renamed over it); its
// baseline writes the same number of bytes raw into a file and puts them on disk. OPEN reads the
// file into a new database with every entity loaded; its baseline reads the same bytes raw.
// time_ratio gives the drawing's time over the baseline's: lower is better.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "files/drawing_save.h"
#include "foundation/base_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "platform/work_dir.h"
#include "model/objects/block_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr size_t kRawPiece = 1 << 16;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
std::string work_path(const char* name) { return std::string(private_work_dir()) + "/" + name; }
void quiet(const char*) {}

struct Drawing {
  DatabaseFacade* database = nullptr;
  std::string path;
  long long size = 0;
};

enum EntityKind { kLines = 0, kCircles = 1, kArcs = 2 };
const char* const kKindNames[] = {"lines", "circles", "arcs"};

// Entity i of a drawing of the kind, outside any database.
EntityFacade* new_entity(int kind, int i) {
  const Vector3d up(0, 0, 1);
  switch (kind) {
    case kCircles: return new_circle(Point3d(i, 0.5 * (i % 11), 0), up, 0.25 + (i % 5));
    case kArcs: return new_arc(Point3d(i, 0.5 * (i % 11), 0), up, 0.25 + (i % 5), 0.1 * (i % 13), 3.0);
    default: return new_line(Point3d(i, 0, 0), Point3d(i + 0.5, 1.0 + i % 7, 0));
  }
}

// A new current drawing of count entities of the kind on the current layer, saved to its file.
// The drawing made before is discarded first, so that one drawing is held at a time.
Drawing make_drawing(int kind, int count, const char* name) {
  Drawing d;
  set_output_sink(quiet);
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  if (!new_current_database()) std::abort();
  d.database = g_current_database;
  if (!d.database) std::abort();
  make_database_current_full(d.database);
  DbObjectFacade* space = nullptr;
  if (open_object(&space, g_model_space_block_id, 1, 0) != StatusOk) std::abort();
  BlockRecordImpl* record = block_record_impl_of(space);
  for (int i = 0; i < count; ++i) {
    EntityFacade* entity = new_entity(kind, i);
    ObjectId id;
    // The drawing's current layer, colour, linetype and scale, as a drawn entity takes them.
    if (!entity || entity->setDatabaseDefaults(d.database) != StatusOk || record->appendEntity(&id, entity) != StatusOk)
      std::abort();
    entity->close();
  }
  space->close();
  d.path = work_path(name);
  if (save_current_drawing_to(d.path.c_str(), 0) != StatusOk) std::abort();
  Stream* stream = stream_open(d.path.c_str(), "rb");
  stream_seek(stream, 0, 2);
  d.size = stream_tell(stream);
  stream_close(stream);
  return d;
}

// The current drawing of 100,000 lines (made again when another drawing was made after it).
const Drawing& drawing() {
  static Drawing d;
  if (d.database && d.database == g_current_database) return d;
  d = make_drawing(kLines, 100000, "bench_lines.trd");
  return d;
}

// The drawing of count entities of the kind, made when the one made last is another.
const Drawing& drawing_of(int kind, int count) {
  static Drawing d;
  static int made_kind = -1;
  static int made_count = 0;
  if (d.database && d.database == g_current_database && made_kind == kind && made_count == count) return d;
  const std::string name = std::string("bench_") + kKindNames[kind] + "_" + std::to_string(count) + ".trd";
  d = make_drawing(kind, count, name.c_str());
  made_kind = kind;
  made_count = count;
  return d;
}

void raw_write_to_disk(const std::string& path, long long size) {
  static std::vector<uint8_t> piece(kRawPiece, 0x5A);
  Stream* stream = stream_open(path.c_str(), "w+b");
  for (long long done = 0; done < size; done += kRawPiece)
    write_records(piece.data(), 1, static_cast<size_t>(std::min<long long>(kRawPiece, size - done)), stream);
  stream_sync(stream);
  stream_close(stream);
}

void raw_read(const std::string& path, long long size) {
  static std::vector<uint8_t> piece(kRawPiece);
  Stream* stream = stream_open(path.c_str(), "rb");
  for (long long done = 0; done < size; done += kRawPiece)
    read_records(piece.data(), 1, static_cast<size_t>(std::min<long long>(kRawPiece, size - done)), stream);
  benchmark::DoNotOptimize(piece.data());
  stream_close(stream);
}

void report(benchmark::State& state, double own, double baseline, const char* own_name, const char* base_name) {
  const double per = 1e3 / static_cast<double>(state.iterations());
  state.counters[own_name] = own * per;
  state.counters[base_name] = baseline * per;
  state.counters["time_ratio"] = own / baseline;
}

void BM_SaveDrawingOfLines(benchmark::State& state) {
  const Drawing& d = drawing();
  const std::string raw = work_path("bench_lines_raw.bin");
  double own = 0, baseline = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (save_current_drawing_to(d.path.c_str(), 1) != StatusOk) state.SkipWithError("save failed");
    own += seconds_since(start);

    start = Clock::now();
    raw_write_to_disk(raw, d.size);
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "save_ms", "raw_write_ms");
  state.counters["file_bytes"] = static_cast<double>(d.size);
}
BENCHMARK(BM_SaveDrawingOfLines)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// The database's destruction is not timed. Arguments: the kind (0 lines, 1 circles, 2 arcs) and
// the number of entities.
void BM_OpenDrawing(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const Drawing& d = drawing_of(kind, count);
  double own = 0, baseline = 0;
  for (auto _ : state) {
    auto* database = new_runtime_object<DatabaseFacade>(0);
    auto start = Clock::now();
    DatabaseImpl* db = database->databaseImpl();
    if (db->openFile(d.path.c_str(), 0, "rb") != StatusOk || db->detachFromFile() != StatusOk)
      state.SkipWithError("open failed");
    own += seconds_since(start);
    delete_runtime_object(database);

    start = Clock::now();
    raw_read(d.path, d.size);
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "open_ms", "raw_read_ms");
  state.counters["ns_per_entity"] = own * 1e9 / static_cast<double>(state.iterations()) / count;
  state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_OpenDrawing)
    ->ArgsProduct({{kLines, kCircles, kArcs}, {10000, 100000, 1000000}})
    ->ArgNames({"kind", "entities"})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

}  // namespace
