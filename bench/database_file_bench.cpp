// A database's drawing file with 100,000 objects: the full save into an open stream, the whole
// save to a path (a new file created exclusively, written, put on disk and renamed over the old
// one), the full load (open and detach, which reads every object) and the lazy open (directory,
// map, header and classes only). Baselines in the same run: writing and reading the same number
// of bytes raw to and from a file through the same stream layer (for the save to a path, with
// the same steps around the writing), and reading the object map's bytes raw. time_ratio gives
// the database's time over the baseline's: lower is better.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/file_layout/file_free_space.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "platform/object_memory.h"
#include "platform/work_dir.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 100000;
constexpr size_t kRawPiece = 1 << 16;

RuntimeClass* g_bench_sample_class = nullptr;

// An object of an added class: two numbers, a point and a reference to the object before it.
class BenchSampleImpl : public PersistentObject {
 public:
  explicit BenchSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    s->writeReal(weight);
    s->writePoint3d(at);
    s->writeStrongRef(&previous);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readReal(&weight);
    s->readPoint3d(at);
    s->readStrongRef(&previous);
    return s->status();
  }
  int32_t value = 0;
  double weight = 0;
  double at[3] = {0, 0, 0};
  ObjectId previous;
};

class BenchSample : public DbObjectFacade {
 public:
  BenchSample() : DbObjectFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(BenchSampleImpl))) BenchSampleImpl(this));
  }
  RuntimeClass* isA() const override { return g_bench_sample_class; }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

DatabaseFacade* empty_database() {
  void* memory = object_new(sizeof(DatabaseFacade));
  return memory ? new (memory) DatabaseFacade(0) : nullptr;
}

std::string work_path(const char* name) { return std::string(private_work_dir()) + "/" + name; }

// The database saved once: its facade and the file it was saved to.
struct Saved {
  DatabaseFacade* database = nullptr;
  std::string path;
  long long size = 0;
  uint32_t mapPosition = 0;
  uint32_t mapSize = 0;
};

const Saved& saved_drawing() {
  static Saved saved;
  if (saved.database) return saved;
  if (!g_dispatcher) module_start();
  g_bench_sample_class = register_runtime_class("BenchSample", "DbObjectFacade", 0, create_facade<BenchSample>,
                                                "BENCH_SAMPLE", "BenchSample");
  resolve_runtime_classes();
  saved.database = empty_database();
  DatabaseImpl* db = saved.database->databaseImpl();
  db->setUp(0);
  ObjectId previous;
  for (int i = 0; i < kObjects; ++i) {
    auto* object = static_cast<BenchSample*>(create_facade<BenchSample>());
    auto* impl = static_cast<BenchSampleImpl*>(object->persistentImpl());
    impl->value = i;
    impl->weight = i * 0.5;
    impl->at[0] = i;
    impl->previous = previous;
    db->addObject(&previous, object);
    object->close();
  }
  saved.path = work_path("bench_drawing.trd");
  if (db->saveToPath(saved.path.c_str(), 1) != StatusOk) std::abort();
  Stream* stream = stream_open(saved.path.c_str(), "rb");
  stream_seek(stream, 0, 2);
  saved.size = stream_tell(stream);
  stream_close(stream);
  saved.mapPosition = db->sectionDirectory()->entryPosition(kObjectMapSection);
  saved.mapSize = db->sectionDirectory()->entrySize(kObjectMapSection);
  return saved;
}

void raw_write(const std::string& path, long long size) {
  static std::vector<uint8_t> piece(kRawPiece, 0x5A);
  Stream* stream = stream_open(path.c_str(), "w+b");
  for (long long done = 0; done < size; done += kRawPiece)
    write_records(piece.data(), 1, static_cast<size_t>(std::min<long long>(kRawPiece, size - done)), stream);
  stream_flush(stream);
  stream_close(stream);
}

// The raw bytes saved as a drawing is saved to its path: a new file beside the old one, created
// exclusively, written, put on disk, given the old file's mode and renamed over it.
bool raw_save_to_path(const std::string& path, long long size) {
  static std::vector<uint8_t> piece(kRawPiece, 0x5A);
  const std::string fresh = path + ".saving";
  ::unlink(fresh.c_str());
  Stream* stream = stream_open(fresh.c_str(), "w+bx");
  if (!stream) return false;
  bool written = true;
  for (long long done = 0; done < size && written; done += kRawPiece) {
    const auto n = static_cast<size_t>(std::min<long long>(kRawPiece, size - done));
    written = write_records(piece.data(), 1, n, stream) == n;
  }
  written = stream_sync(stream) == 0 && written;
  stream_close(stream);
  struct stat old_file;
  if (written && ::stat(path.c_str(), &old_file) == 0) ::chmod(fresh.c_str(), old_file.st_mode & 07777);
  return written && std::rename(fresh.c_str(), path.c_str()) == 0;
}

void raw_read(const std::string& path, long long position, long long size) {
  static std::vector<uint8_t> piece(kRawPiece);
  Stream* stream = stream_open(path.c_str(), "rb");
  stream_seek(stream, position, 0);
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

// The full save of the 100,000 objects into a new file, against writing the file's bytes raw.
void BM_DatabaseFullSave(benchmark::State& state) {
  const Saved& saved = saved_drawing();
  DatabaseImpl* db = saved.database->databaseImpl();
  const std::string target = work_path("bench_save.trd");
  const std::string raw = work_path("bench_raw.bin");
  double own = 0, baseline = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Stream* stream = stream_open(target.c_str(), "w+b");
    {
      StreamSerializer serializer(stream);
      if (db->saveToFile(&serializer, 1) != StatusOk) state.SkipWithError("save failed");
    }
    stream_flush(stream);
    stream_close(stream);
    own += seconds_since(start);

    start = Clock::now();
    raw_write(raw, saved.size);
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "save_ms", "raw_write_ms");
  state.counters["file_bytes"] = static_cast<double>(saved.size);
}
BENCHMARK(BM_DatabaseFullSave)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// The whole save of the 100,000 objects to a path, against the raw bytes saved to a path with
// the same steps. Both replace a file of their own that the first pass leaves.
void BM_DatabaseSaveToPath(benchmark::State& state) {
  const Saved& saved = saved_drawing();
  DatabaseImpl* db = saved.database->databaseImpl();
  const std::string target = work_path("bench_save_path.trd");
  const std::string raw = work_path("bench_raw_path.bin");
  double own = 0, baseline = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (db->saveToPath(target.c_str(), 1) != StatusOk) state.SkipWithError("save failed");
    own += seconds_since(start);

    start = Clock::now();
    if (!raw_save_to_path(raw, saved.size)) state.SkipWithError("raw save failed");
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "save_ms", "raw_save_ms");
  state.counters["file_bytes"] = static_cast<double>(saved.size);
}
BENCHMARK(BM_DatabaseSaveToPath)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// The full load: open and detach (every object read), against reading the file's bytes raw.
// The database's destruction is not timed.
void BM_DatabaseFullLoad(benchmark::State& state) {
  const Saved& saved = saved_drawing();
  double own = 0, baseline = 0;
  for (auto _ : state) {
    DatabaseFacade* database = empty_database();
    auto start = Clock::now();
    DatabaseImpl* db = database->databaseImpl();
    if (db->openFile(saved.path.c_str(), 0, "rb") != StatusOk || db->detachFromFile() != StatusOk)
      state.SkipWithError("load failed");
    own += seconds_since(start);
    delete_runtime_object(database);

    start = Clock::now();
    raw_read(saved.path, 0, saved.size);
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "load_ms", "raw_read_ms");
}
BENCHMARK(BM_DatabaseFullLoad)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// The lazy open (no object read), against reading the object map's bytes raw.
void BM_DatabaseLazyOpen(benchmark::State& state) {
  const Saved& saved = saved_drawing();
  double own = 0, baseline = 0;
  for (auto _ : state) {
    DatabaseFacade* database = empty_database();
    auto start = Clock::now();
    if (database->databaseImpl()->openFile(saved.path.c_str(), 0, "rb") != StatusOk) state.SkipWithError("open failed");
    own += seconds_since(start);
    delete_runtime_object(database);

    start = Clock::now();
    raw_read(saved.path, saved.mapPosition, saved.mapSize);
    baseline += seconds_since(start);
  }
  report(state, own, baseline, "open_ms", "map_read_ms");
}
BENCHMARK(BM_DatabaseLazyOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
