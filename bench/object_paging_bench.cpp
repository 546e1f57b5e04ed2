// Paging database objects out and back in through their ids, against a plain memcpy of the
// same image bytes (the average image size, measured by a first page-out that is not timed).
//
// BM_PageOutAndIn: 100,000 objects; every iteration pages each one out (its image written when
// it changed, its memory freed) and resolves its id again (the image read from the page heap or
// page file 0, the object rebuilt), every tenth object changed in between so that its image is
// written again. BM_PageUnderMemoryBudget: the same drawing with the object heap held to 1 MB;
// every iteration resolves every id in turn, so that objects page in while others page out to
// make room. The baseline copies each object's image bytes out and back.
//
// Counters: the objects per second for both, time_ratio (ours / baseline, lower is better), and
// for the first the size of page file 0 after the first iteration and at the end (equal: freed
// space is reused).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "api/facade.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"
#include "serialization/serializer.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 100000;
constexpr size_t kPayload = 64;

RuntimeClass* g_bench_class = nullptr;

class BenchImpl : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;
  int32_t value = 0;
  double point[3] = {};
  uint8_t payload[kPayload] = {};
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    s->writePoint3d(point);
    return s->writeRaw(payload, kPayload);
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readPoint3d(point);
    return s->readRaw(payload, kPayload);
  }
};

class BenchObject : public DbObjectFacade {
 public:
  BenchObject() : DbObjectFacade(0) { bind_impl(this, new (object_alloc(sizeof(BenchImpl))) BenchImpl(this)); }
  RuntimeClass* isA() const override { return g_bench_class; }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

BenchImpl* resolved(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (resolve_id(id.entry(), &object) != StatusOk || !object) return nullptr;
  return static_cast<BenchImpl*>(object->persistentImpl());
}

// A database of kObjects closed, pageable objects; null without page files.
DatabaseFacade* make_drawing(std::vector<ObjectId>* ids) {
  module_start();
  if (!g_bench_class) {
    g_bench_class =
        register_runtime_class("PagingBench", "DbObjectFacade", 0, create_facade<BenchObject>, "PAGING_BENCH", "PagingBench");
    resolve_runtime_classes();
  }
  DatabaseFacade* db = new_database_facade();
  if (!db || !g_paging_enabled) return nullptr;
  database_impl_of(db)->classRegistry()->addClassWithNextNumber(g_bench_class);
  ids->assign(kObjects, ObjectId());
  for (int i = 0; i < kObjects; ++i) {
    auto* object = static_cast<BenchObject*>(create_facade<BenchObject>());
    auto* impl = static_cast<BenchImpl*>(object->persistentImpl());
    impl->value = i;
    for (size_t b = 0; b < kPayload; ++b) impl->payload[b] = static_cast<uint8_t>(i + b);
    impl->setFlags(kObjPageable);
    database_impl_of(db)->addObject(&(*ids)[i], object);
    object->close();
  }
  return db;
}

// Pages every object out once and back in (not timed): the average image bytes written.
size_t measure_image_bytes(const std::vector<ObjectId>& ids) {
  reset_paging_statistics();
  for (ObjectId id : ids) page_out_object(resolved(id), 1);
  for (ObjectId id : ids) resolved(id);
  const PagingStatistics& s = g_paging_statistics;
  const uint64_t count = s.out_one_block + s.out_several_blocks;
  return count ? static_cast<size_t>((s.out_one_block_bytes + s.out_several_blocks_bytes) / count) : 0;
}

// Copies every image out of one buffer and back: the baseline's seconds.
double copy_images(std::vector<uint8_t>* images, std::vector<uint8_t>* copies, size_t image_bytes) {
  const auto start = Clock::now();
  for (int i = 0; i < kObjects; ++i)
    std::memcpy(copies->data() + i * image_bytes, images->data() + i * image_bytes, image_bytes);
  for (int i = 0; i < kObjects; ++i)
    std::memcpy(images->data() + i * image_bytes, copies->data() + i * image_bytes, image_bytes);
  benchmark::ClobberMemory();
  return seconds_since(start);
}

void BM_PageOutAndIn(benchmark::State& state) {
  std::vector<ObjectId> ids;
  DatabaseFacade* db = make_drawing(&ids);
  if (!db) {
    state.SkipWithError("no page files");
    return;
  }
  const size_t image_bytes = measure_image_bytes(ids);
  if (!image_bytes) {
    state.SkipWithError("no image was written");
    return;
  }
  // The baseline's images: the same bytes, copied out of one buffer and back.
  std::vector<uint8_t> images(image_bytes * kObjects, 1);
  std::vector<uint8_t> copies(image_bytes * kObjects);

  double cycle = 0;
  double copy = 0;
  int64_t first_end = -1;
  int32_t change = 0;
  reset_paging_statistics();
  for (auto _ : state) {
    ++change;
    auto start = Clock::now();
    for (ObjectId id : ids)
      if (!page_out_object(resolved(id), 1)) state.SkipWithError("an object stayed resident");
    for (int i = 0; i < kObjects; i += 10) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ids[i], 1, 0) != StatusOk) continue;
      object->beginModify(1, 1);
      static_cast<BenchImpl*>(object->persistentImpl())->value = i + change;
      object->close();
    }
    benchmark::ClobberMemory();
    cycle += seconds_since(start);
    if (first_end < 0) first_end = page_file_end(kObjectImageFile);

    copy += copy_images(&images, &copies, image_bytes);
  }
  const double objects = static_cast<double>(kObjects) * static_cast<double>(state.iterations());
  state.counters["objects_per_s"] = objects / cycle;
  state.counters["copy_objects_per_s"] = objects / copy;
  state.counters["time_ratio"] = cycle / copy;
  state.counters["file_bytes_first"] = static_cast<double>(first_end);
  state.counters["file_bytes_last"] = static_cast<double>(page_file_end(kObjectImageFile));
  state.counters["image_bytes"] = static_cast<double>(image_bytes);
  // How the page-ins were served: read from page file 0, or found in the page heap.
  state.counters["ins_from_file"] = static_cast<double>(g_paging_statistics.in_one_block + g_paging_statistics.in_several_blocks);
  state.counters["ins_from_memory"] = static_cast<double>(g_paging_statistics.in_no_block);
  for (ObjectId id : ids) resolved(id);
  delete_runtime_object(db);
  module_end();
}
BENCHMARK(BM_PageOutAndIn)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PageUnderMemoryBudget(benchmark::State& state) {
  std::vector<ObjectId> ids;
  DatabaseFacade* db = make_drawing(&ids);
  if (!db) {
    state.SkipWithError("no page files");
    return;
  }
  // Under the budget from the start: the first pass already pages objects out to make room.
  set_object_heap_limits(1 << 20, 1 << 19);
  const size_t image_bytes = measure_image_bytes(ids);
  std::vector<uint8_t> images(image_bytes * kObjects, 1);
  std::vector<uint8_t> copies(image_bytes * kObjects);
  double paged = 0;
  double copy = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (ObjectId id : ids) {
      BenchImpl* impl = resolved(id);
      if (!impl) {
        state.SkipWithError("an object did not come back");
        break;
      }
      sum += impl->value;
    }
    benchmark::DoNotOptimize(sum);
    paged += seconds_since(start);
    copy += copy_images(&images, &copies, image_bytes);
  }
  const double objects = static_cast<double>(kObjects) * static_cast<double>(state.iterations());
  state.counters["objects_per_s"] = objects / paged;
  state.counters["copy_objects_per_s"] = objects / copy;
  state.counters["time_ratio"] = paged / copy;
  state.counters["paged_out_at_end"] = static_cast<double>(paged_image_count());
  state.counters["object_heap_bytes"] = static_cast<double>(heap_used_bytes(g_object_heap));
  set_object_heap_limits(0, 0);
  for (ObjectId id : ids) resolved(id);
  delete_runtime_object(db);
  module_end();
}
BENCHMARK(BM_PageUnderMemoryBudget)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
