// The incremental save and the recovery scan of drawings of lines.
//
// BM_IncrementalSaveOneChange: one line of a drawing of the given number of lines changed, then
// the save onto its own file that appends only what changed (a copy written beside the file,
// put on disk and renamed over it). Its baseline copies the same file's bytes into a new file
// beside it with the same replacement steps. Each pass starts from the file saved whole (not
// timed), so that every save meets the same file.
//
// BM_RecoverScan: the scan that finds the records of a drawing of about 10 MB whose object map is
// gone (its bytes zeroed), as the repair reading runs it in place of the map; its baseline reads
// the file's bytes raw through the same stream layer.
//
// time_ratio gives the drawing's time over the baseline's: lower is better.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "model/database/record_scan.h"
#include "model/file_layout/file_free_space.h"
#include "model/file_layout/section_directory.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "platform/file_streams.h"
#include "platform/safe_replace.h"
#include "platform/work_dir.h"
#include "serialization/stream_serializer.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr size_t kRawPiece = 1 << 16;
// About 10 MB of lines.
constexpr int kRecoverLines = 210000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
std::string work_path(const std::string& name) { return std::string(private_work_dir()) + "/" + name; }
void quiet(const char*) {}

struct Drawing {
  DatabaseFacade* database = nullptr;
  std::string path;
  std::vector<ObjectId> lines;
  long long size = 0;
};

long long file_size(const std::string& path) {
  Stream* stream = stream_open(path.c_str(), "rb");
  if (!stream) return 0;
  stream_seek(stream, 0, 2);
  const long long size = stream_tell(stream);
  stream_close(stream);
  return size;
}

// A new current drawing of count lines, saved whole to its file. The drawing made before is
// discarded first.
Drawing make_drawing(int count, const std::string& name) {
  Drawing d;
  set_output_sink(quiet);
  if (!g_dispatcher) module_start();
  install_entity_classes();
  install_table_hooks();
  if (!new_current_database()) std::abort();
  d.database = g_current_database;
  make_database_current_full(d.database);
  DbObjectFacade* space = nullptr;
  if (open_object(&space, g_model_space_block_id, 1, 0) != StatusOk) std::abort();
  BlockRecordImpl* record = block_record_impl_of(space);
  d.lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EntityFacade* entity = new_line(Point3d(i, 0, 0), Point3d(i + 0.5, 1.0 + i % 7, 0));
    ObjectId id;
    if (!entity || entity->setDatabaseDefaults(d.database) != StatusOk || record->appendEntity(&id, entity) != StatusOk)
      std::abort();
    entity->close();
    d.lines.push_back(id);
  }
  space->close();
  d.path = work_path(name);
  if (d.database->databaseImpl()->saveToPath(d.path.c_str(), 1) != StatusOk) std::abort();
  d.size = file_size(d.path);
  return d;
}

struct Copy {
  std::vector<uint8_t> bytes;
};

// The plain copy: the old file's bytes read and written into the new file.
int copy_into(Stream* stream, void* context) {
  auto* copy = static_cast<Copy*>(context);
  return write_records(copy->bytes.data(), 1, copy->bytes.size(), stream) == copy->bytes.size() ? 0 : 1;
}

// The file's bytes read whole and written over the target as a save replaces a file.
bool raw_copy(const std::string& from, const std::string& to) {
  Copy copy;
  Stream* stream = stream_open(from.c_str(), "rb");
  if (!stream) return false;
  bool read = stream_seek(stream, 0, 2) == 0;
  const long long size = read ? stream_tell(stream) : -1;
  read = read && size > 0 && stream_seek(stream, 0, 0) == 0;
  if (read) {
    copy.bytes.resize(static_cast<size_t>(size));
    read = read_records(copy.bytes.data(), 1, copy.bytes.size(), stream) == copy.bytes.size();
  }
  stream_close(stream);
  ReplaceOutcome outcome;
  return read && replace_file_safely(to.c_str(), nullptr, copy_into, &copy, &outcome) == kReplaceDone;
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

void BM_IncrementalSaveOneChange(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Drawing d = make_drawing(count, "bench_incremental_" + std::to_string(count) + ".trd");
  DatabaseImpl* db = d.database->databaseImpl();
  const std::string copy = work_path("bench_incremental_copy.trd");
  set_incremental_save_percent(50);
  double own = 0, baseline = 0;
  long long grown = 0;
  int pass = 0;
  for (auto _ : state) {
    if (db->saveToPath(d.path.c_str(), 1) != StatusOk) state.SkipWithError("full save failed");
    DbObjectFacade* object = nullptr;
    const ObjectId id = d.lines[static_cast<size_t>(pass++ * 7919 % count)];
    if (open_object(&object, id, 1, 0) != StatusOk) state.SkipWithError("open failed");
    static_cast<LineFacade*>(object)->setStartPoint(Point3d(pass, 2.5, 0));
    object->close();
    const long long before = file_size(d.path);

    auto start = Clock::now();
    if (db->saveIncremental(d.path.c_str()) != StatusOk) state.SkipWithError("incremental save refused");
    own += seconds_since(start);
    grown += file_size(d.path) - before;

    // The copy of the file as it stood before the save.
    start = Clock::now();
    if (!raw_copy(d.path, copy)) state.SkipWithError("raw copy failed");
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "save_ms", "raw_copy_ms");
  state.counters["file_bytes"] = static_cast<double>(d.size);
  state.counters["appended_bytes"] = static_cast<double>(grown) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IncrementalSaveOneChange)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_RecoverScan(benchmark::State& state) {
  const Drawing d = make_drawing(kRecoverLines, "bench_recover_whole.trd");
  const SectionDirectory* directory = d.database->databaseImpl()->sectionDirectory();
  const uint32_t map = directory->entryPosition(kObjectMapSection);
  const uint32_t size = directory->entrySize(kObjectMapSection);
  const int64_t records = int64_t{directory->entryPosition(1)} + directory->entrySize(1) + kReservedBlockSize;
  std::vector<uint8_t> bytes(static_cast<size_t>(d.size));
  Stream* in = stream_open(d.path.c_str(), "rb");
  if (!in || read_records(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::abort();
  stream_close(in);
  std::fill(bytes.begin() + map, bytes.begin() + map + size, 0);
  const std::string damaged = work_path("bench_recover_damaged.trd");
  Stream* out = stream_open(damaged.c_str(), "wb");
  if (!out || write_records(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
  stream_close(out);

  double own = 0, baseline = 0;
  size_t found = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      Stream* stream = stream_open(damaged.c_str(), "rb");
      StreamSerializer serializer(stream);
      std::vector<ScannedRecord> scanned;
      if (scan_drawing_records(&serializer, records, &scanned) != StatusOk) state.SkipWithError("scan failed");
      found = scanned.size();
      stream_close(stream);
    }
    own += seconds_since(start);

    start = Clock::now();
    raw_read(damaged, d.size);
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "scan_ms", "raw_read_ms");
  state.counters["file_bytes"] = static_cast<double>(d.size);
  state.counters["records"] = static_cast<double>(found);
}
BENCHMARK(BM_RecoverScan)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
