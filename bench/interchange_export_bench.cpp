// The interchange export of a drawing of 100,000 lines in the text form (six decimal places),
// written to a stream in the private work directory. The baseline formats the same numbers of
// the lines (start and end point, six decimal places, std::to_chars) with their code lines into
// a buffer and writes it to a file in the same run. time_ratio gives the export's time over the
// baseline's: lower is better.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "files/interchange_writer.h"
#include "foundation/base_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "platform/work_dir.h"
#include "model/objects/block_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
std::string work_path(const char* name) { return std::string(private_work_dir()) + "/" + name; }
void quiet(const char*) {}

double start_x(int i) { return i * 0.25; }
double end_y(int i) { return 1.0 + (i % 7) / 3.0; }

DatabaseImpl* drawing() {
  static DatabaseFacade* database = nullptr;
  if (database) return database->databaseImpl();
  set_output_sink(quiet);
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  database = new_database_facade();
  if (!database) std::abort();
  make_database_current_full(database);
  DbObjectFacade* space = nullptr;
  if (open_object(&space, g_model_space_block_id, 1, 0) != StatusOk) std::abort();
  BlockRecordImpl* record = block_record_impl_of(space);
  for (int i = 0; i < kLines; ++i) {
    LineFacade* line = new_line(Point3d(start_x(i), 0, 0), Point3d(start_x(i) + 0.5, end_y(i), 0));
    ObjectId id;
    if (!line || record->appendEntity(&id, line) != StatusOk) std::abort();
    line->close();
  }
  space->close();
  return database->databaseImpl();
}

// The six coordinates of every line with their code lines, formatted by std::to_chars.
void baseline_write(const std::string& path) {
  static std::vector<char> buffer;
  buffer.clear();
  char number[64];
  static const char* const kCodes[6] = {" 10\n", " 20\n", " 30\n", " 11\n", " 21\n", " 31\n"};
  for (int i = 0; i < kLines; ++i) {
    const double values[6] = {start_x(i), 0.0, 0.0, start_x(i) + 0.5, end_y(i), 0.0};
    for (int k = 0; k < 6; ++k) {
      buffer.insert(buffer.end(), kCodes[k], kCodes[k] + 4);
      auto r = std::to_chars(number, number + sizeof number, values[k], std::chars_format::fixed, 6);
      buffer.insert(buffer.end(), number, r.ptr);
      buffer.push_back('\n');
    }
  }
  Stream* stream = stream_open(path.c_str(), "wb");
  write_records(buffer.data(), 1, buffer.size(), stream);
  stream_close(stream);
}

void BM_ExportLinesAsText(benchmark::State& state) {
  DatabaseImpl* db = drawing();
  const std::string own_path = work_path("bench_lines.ixf");
  const std::string base_path = work_path("bench_lines_raw.txt");
  double own = 0, baseline = 0, own_cpu = 0, baseline_cpu = 0;
  for (auto _ : state) {
    std::clock_t cpu = std::clock();
    auto start = Clock::now();
    Stream* stream = stream_open(own_path.c_str(), "wb");
    if (!stream || write_interchange_file(db, stream, 6) != StatusOk) state.SkipWithError("export failed");
    if (stream) stream_close(stream);
    own += seconds_since(start);
    own_cpu += static_cast<double>(std::clock() - cpu);

    cpu = std::clock();
    start = Clock::now();
    baseline_write(base_path);
    baseline += seconds_since(start);
    baseline_cpu += static_cast<double>(std::clock() - cpu);
  }
  const double per = 1e3 / static_cast<double>(state.iterations());
  state.counters["export_ms"] = own * per;
  state.counters["to_chars_ms"] = baseline * per;
  state.counters["time_ratio"] = own / baseline;
  // The same ratio in processor time, which a loaded machine disturbs less.
  state.counters["cpu_time_ratio"] = baseline_cpu > 0 ? own_cpu / baseline_cpu : 0.0;
}
BENCHMARK(BM_ExportLinesAsText)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
