// The interchange import of a drawing of 100,000 lines, loaded whole into an untouched drawing,
// from the text form and from the binary form of the same export. The text form's baseline
// reads the same file's lines in a plain loop and parses every code and every number with
// std::from_chars; the binary form's baseline reads the same file raw. time_ratio gives the
// import's time over the baseline's: lower is better. Each import gets a new drawing, made and
// discarded outside the timed part.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "files/drawing_files.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "files/interchange_format.h"
#include "files/interchange_import.h"
#include "files/interchange_writer.h"
#include "foundation/base_services.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "platform/file_streams.h"
#include "platform/work_dir.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
std::string work_path(const char* name) { return std::string(private_work_dir()) + "/" + name; }
// What the import printed: shown when it fails.
std::string g_import_output;
void quiet(const char* text) { g_import_output += text; }

// Makes a new untouched drawing current in place of the one before.
void fresh_drawing() {
  static int started = 0;
  if (started) close_drawing(1);
  started = 1;
  if (begin_drawing_session(kSessionNewUnnamed, nullptr, 0) != kSessionNew) std::abort();
}

// The export of a drawing of the lines, in the form of the precision, written once a run.
const std::string& exported(int precision, int lines) {
  static std::string paths[2];
  static int made[2] = {0, 0};
  const int slot = precision == kIxBinary ? 1 : 0;
  if (made[slot] == lines) return paths[slot];
  set_output_sink(quiet);
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  install_drawing_file_commands();
  fresh_drawing();
  DbObjectFacade* space = nullptr;
  if (open_object(&space, g_model_space_block_id, 1, 0) != StatusOk) std::abort();
  BlockRecordImpl* record = block_record_impl_of(space);
  for (int i = 0; i < lines; ++i) {
    LineFacade* line = new_line(Point3d(i * 0.25, 0, 0), Point3d(i * 0.25 + 0.5, 1.0 + (i % 7) / 3.0, 0));
    ObjectId id;
    if (!line || line->setDatabaseDefaults() != StatusOk || record->appendEntity(&id, line) != StatusOk) std::abort();
    line->close();
  }
  space->close();
  paths[slot] = work_path(slot ? "bench_import.ixb" : "bench_import.ixf");
  Stream* stream = stream_open(paths[slot].c_str(), "wb");
  if (!stream || write_interchange_file(g_current_database->databaseImpl(), stream, precision) != StatusOk)
    std::abort();
  stream_close(stream);
  made[slot] = lines;
  return paths[slot];
}

// The whole file in a buffer, through the file service.
void read_whole(const std::string& path, std::vector<char>* out) {
  Stream* stream = stream_open(path.c_str(), "rb");
  if (!stream) std::abort();
  out->clear();
  char block[65536];
  for (size_t got; (got = read_records(block, 1, sizeof block, stream)) > 0;) out->insert(out->end(), block, block + got);
  stream_close(stream);
}

// The text baseline: line by line, each code parsed as an integer and each value that reads as
// a number parsed as a real. Answers a sum so that nothing is left out.
double baseline_text(const std::string& path) {
  static std::vector<char> buffer;
  read_whole(path, &buffer);
  const char* at = buffer.data();
  const char* end = at + buffer.size();
  double sum = 0;
  bool code_line = true;
  while (at < end) {
    const char* line_end = at;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char* first = at;
    while (first < line_end && *first == ' ') ++first;
    if (code_line) {
      int code = 0;
      std::from_chars(first, line_end, code);
      sum += code;
    } else {
      double value = 0;
      if (std::from_chars(first, line_end, value).ec == std::errc()) sum += value;
    }
    code_line = !code_line;
    at = line_end < end ? line_end + 1 : end;
  }
  return sum;
}

double baseline_raw(const std::string& path) {
  static std::vector<char> buffer;
  read_whole(path, &buffer);
  return static_cast<double>(buffer.size());
}

void run_import(benchmark::State& state, int precision) {
  const int lines = static_cast<int>(state.range(0));
  const std::string path = exported(precision, lines);
  double own = 0, baseline = 0, own_cpu = 0, baseline_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_drawing();
    g_import_output.clear();
    state.ResumeTiming();
    std::clock_t cpu = std::clock();
    auto start = Clock::now();
    if (import_interchange_file(path.c_str()) != 0) {
      std::fputs(g_import_output.c_str(), stderr);
      state.SkipWithError("import failed");
    }
    own += seconds_since(start);
    own_cpu += static_cast<double>(std::clock() - cpu);

    cpu = std::clock();
    start = Clock::now();
    benchmark::DoNotOptimize(precision == kIxBinary ? baseline_raw(path) : baseline_text(path));
    baseline += seconds_since(start);
    baseline_cpu += static_cast<double>(std::clock() - cpu);
  }
  const double per = 1e3 / static_cast<double>(state.iterations());
  state.counters["import_ms"] = own * per;
  state.counters["baseline_ms"] = baseline * per;
  state.counters["time_ratio"] = own / baseline;
  // The same ratio in processor time, which a loaded machine disturbs less.
  state.counters["cpu_time_ratio"] = baseline_cpu > 0 ? own_cpu / baseline_cpu : 0.0;
}

void BM_ImportLinesAsText(benchmark::State& state) { run_import(state, 6); }
void BM_ImportLinesBinary(benchmark::State& state) { run_import(state, kIxBinary); }
BENCHMARK(BM_ImportLinesAsText)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ImportLinesBinary)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
