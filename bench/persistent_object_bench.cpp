// The open-change-close cycle of database objects against a plain loop that copies the same
// object bytes. 100,000 objects with two real fields, each named by its own id entry: the write
// cycle opens each for write, changes one field through a setter (which records the object's
// image in an undo recorder) and closes it (which commits the image as one record of the undo
// journal); the read cycle opens each for read and closes it. The baseline copies each object's
// fields into a buffer, as the image does. The counters give objects per second for both and
// the ratio (cycle time over copy time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "api/facade.h"
#include "model/undo/undo_journal.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "serialization/serializer.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 100000;

class PointImpl : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;
  double x = 0;
  double y = 0;
  void setX(double value) {
    beginModify(1, 1, kUndoKindImage);
    x = value;
  }
  Status readBinaryBody(Serializer* filer) override {
    filer->readReal(&x);
    return filer->readReal(&y);
  }
  Status writeBinaryBody(Serializer* filer) override {
    filer->writeReal(x);
    return filer->writeReal(y);
  }
};

class PointObject : public DbObjectFacade {
 public:
  PointObject() : DbObjectFacade(0) { bind_impl(this, new (module_alloc(sizeof(PointImpl))) PointImpl(this)); }
  PointImpl* point() const { return static_cast<PointImpl*>(persistentImpl()); }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The objects, made and closed once inside their "database" (their id entries).
struct Objects {
  std::vector<IdEntry> entries;
  std::vector<PointObject*> objects;

  Objects() : entries(kObjects) {
    module_start();
    objects.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) {
      auto* object = new (interface_alloc(sizeof(PointObject))) PointObject;
      object->point()->x = i;
      object->point()->y = -i;
      object->persistentImpl()->attachIdEntry(&entries[i]);
      object->close();
      objects.push_back(object);
    }
  }
  ~Objects() {
    for (PointObject* object : objects) {
      object->persistentImpl()->detachIdEntry();
      delete_runtime_object(object);
    }
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
  }
};

// The baseline: each object's fields copied out as the image copies them.
double time_copy(const Objects& all, std::vector<double>& out) {
  auto start = Clock::now();
  double* to = out.data();
  for (const PointObject* object : all.objects) {
    const PointImpl* point = object->point();
    std::memcpy(to, &point->x, sizeof(double));
    std::memcpy(to + 1, &point->y, sizeof(double));
    to += 2;
  }
  benchmark::ClobberMemory();
  return seconds_since(start);
}

void report(benchmark::State& state, double cycle, double copy) {
  const double objects = static_cast<double>(kObjects) * static_cast<double>(state.iterations());
  state.counters["objects_per_s"] = objects / cycle;
  state.counters["copy_objects_per_s"] = objects / copy;
  state.counters["time_ratio"] = cycle / copy;
}

void BM_OpenWriteSetClose(benchmark::State& state) {
  Objects all;
  std::vector<double> out(2 * kObjects);
  set_undo_journal_recording(1);
  double cycle = 0, copy = 0;
  double value = 0;
  for (auto _ : state) {
    discard_undo_journal();
    value += 1;
    auto start = Clock::now();
    for (PointObject* object : all.objects) {
      PointImpl* point = object->point();
      point->open(1, 0, 0);
      point->setX(value);
      object->close();
    }
    benchmark::ClobberMemory();
    cycle += seconds_since(start);
    copy += time_copy(all, out);
    if (all.objects.back()->point()->x != value) state.SkipWithError("the change was lost");
  }
  UndoJournalRecord last;
  if (undo_journal_record_before(undo_journal_end(), &last) != StatusOk) state.SkipWithError("nothing was journalled");
  report(state, cycle, copy);
}
BENCHMARK(BM_OpenWriteSetClose)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_OpenReadClose(benchmark::State& state) {
  Objects all;
  std::vector<double> out(2 * kObjects);
  double cycle = 0, copy = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (PointObject* object : all.objects) {
      object->persistentImpl()->open(0, 0, 0);
      object->close();
    }
    benchmark::ClobberMemory();
    cycle += seconds_since(start);
    copy += time_copy(all, out);
    if (all.objects.front()->isOpen()) state.SkipWithError("an object stayed open");
  }
  report(state, cycle, copy);
}
BENCHMARK(BM_OpenReadClose)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
