// Record-format drawing files.
//   BM_RecordFormatSaveAndLoad: a drawing of 100,000 lines saved as a record-format file
//     (written beside its name, flushed to disk, renamed over it) and loaded into a new
//     database, against writing the same number of bytes raw to a file, flushing it to disk and
//     reading them back, in the same iteration. time_ratio is ours over the raw bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "entities/entity_classes.h"
#include "files/record_format_load.h"
#include "files/record_format_save.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/work_dir.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Swallows the program's messages, so that printing does not enter the timings.
void quiet(const char*) {}

DatabaseFacade* drawing() {
  // The lambda runs once, on the first call; later calls return the same database, so every save
  // writes the same 100,000 lines.
  static DatabaseFacade* database = [] {
    module_start();
    install_entity_classes();
    install_table_hooks();
    init_cursor_module();
    set_output_sink(quiet);
    g_close_counter_setting = 0;
    DatabaseFacade* d = new_database();
    make_database_current_full(d);
    for (int i = 0; i < kLines; ++i) {
      // Closes the line appended in the previous round before its record is overwritten; the last
      // line is closed after the loop.
      close_current_entity();
      // The record is reset whole, so no field of the previous line carries over into this one.
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreLine;
      g_current_entity.point1 = Point3{i * 0.5, 0.0, 0.0};
      g_current_entity.point2 = Point3{i * 0.5, 1.0, 0.0};
      // A shorter drawing would change the amount of work being measured, so a failed append ends
      // the run.
      if (append_current_entity() != 0) std::abort();
    }
    close_current_entity();
    return d;
  }();
  return database;
}

// Writes and reads back size bytes raw; a byte sum.
long raw_side(const std::string& path, const std::vector<char>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return -1;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  // fsync acts on the descriptor and knows nothing of the stdio buffer, so the buffer has to be
  // handed to the system first; otherwise its last bytes would miss the flush to disk.
  std::fflush(out);
  ::fsync(fileno(out));
  std::fclose(out);
  std::vector<char> in(bytes.size());
  std::FILE* back = std::fopen(path.c_str(), "rb");
  if (!back) return -1;
  const size_t got = std::fread(in.data(), 1, in.size(), back);
  std::fclose(back);
  long sum = 0;
  // Takes one byte in every 4096, enough to use the data without adding much time. For 10000 bytes
  // of 'x' (120) it reads offsets 0, 4096 and 8192 and gives 360.
  for (size_t i = 0; i < got; i += 4096) sum += in[i];
  return sum;
}

void BM_RecordFormatSaveAndLoad(benchmark::State& state) {
  DatabaseFacade* d = drawing();
  const std::string path = std::string(private_work_dir()) + "/bench.rfd";
  const std::string raw = std::string(private_work_dir()) + "/bench.raw";
  double ours = 0.0, baseline = 0.0, saving = 0.0;
  long size = 0;
  for (auto _ : state) {
    // The previous iteration ended by leaving and deleting the loaded database, so the source
    // drawing is made current again before it is saved.
    make_database_current_full(d);
    auto start = Clock::now();
    if (save_record_format_drawing(path.c_str()) != 0) state.SkipWithError("save failed");
    // The clock is not restarted here: ours later takes the span from the same start, so it covers
    // the save, the new database and the load, and saving is a part of it.
    saving += seconds_since(start);
    DatabaseFacade* loaded = new_database();
    leave_current_database(database_impl_of(d));
    if (load_record_format_drawing(path.c_str(), loaded, 0) != 0) state.SkipWithError("load failed");
    ours += seconds_since(start);
    // The loaded database is left before it is deleted, so that it is not destroyed while still
    // current. Both steps fall outside the measured span.
    leave_current_database(database_impl_of(loaded));
    delete_database(loaded);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
    // The raw side gets exactly as many bytes as the saved file has. The buffer is filled before
    // the clock restarts, so its cost is not charged to the baseline.
    const std::vector<char> bytes(static_cast<size_t>(size), 'x');
    start = Clock::now();
    benchmark::DoNotOptimize(raw_side(raw, bytes));
    baseline += seconds_since(start);
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  // With 0.3 s of saving in 0.5 s overall the share is 0.6, leaving 0.4 for creating the new
  // database and loading.
  state.counters["save_share"] = ours > 0 ? saving / ours : 0.0;
  state.counters["time_ratio"] = baseline > 0 ? ours / baseline : 0.0;
}
BENCHMARK(BM_RecordFormatSaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
