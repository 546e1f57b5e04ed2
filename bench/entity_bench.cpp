// The entity base through its facade and the current-entity cursor.
//   BM_EntityFacadeRead: a property read through the entity facade (dispatcher resolution and
//     the forward) against a plain virtual call of the same property on the implementation.
//   BM_EntityOpenReadClose: open for read, the property read through the facade, close, against
//     the same plain virtual call.
//   BM_CursorWalk: next_entity over 100,000 entities of model space against iterating a
//     std::vector of their ids, opening each for read, reading its colour and closing it (the
//     per-entity work the cursor does besides the walk); the bare vector walk is reported too.
// Each iteration times both sides on the same objects, so each ratio compares like with like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <new>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kEntities = 100000;
constexpr int kReads = 100000;

// A minimal concrete entity: it reports the line class descriptor, read from the global at call
// time, and adds no data, so the colour reads measured below run through inherited code.
class BenchEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

// One database with kEntities entities in model space, shared by the three benchmarks. ids keeps
// the order of appending, so ids[i] has colour 1 + i % 255. The benchmarks read the entities
// without changing them, which keeps their sums comparable from run to run.
struct Scene {
  DatabaseFacade* database = nullptr;
  std::vector<ObjectId> ids;
  Scene() {
    module_start();
    g_close_counter_setting = 0;
    database = new_database_facade();
    init_cursor_module();
    DbObjectFacade* table = nullptr;
    database->blockTable(&table, 0);
    auto* blocks = static_cast<TableFacade*>(table);
    // These two ids go into process-wide globals rather than into the scene, so they must be
    // filled before the cursor is used.
    blocks->getIdByName(kModelSpaceBlockName, &g_model_space_block_id, 0);
    blocks->getIdByName(kSheetSpaceBlockName, &g_sheet_space_block_id, 0);
    DbObjectFacade* record = nullptr;
    // Opened with mode 1, not the 0 that open_entity passes for reading, because entities are
    // appended through this record below.
    blocks->getRecord(kModelSpaceBlockName, 1, &record, 0);
    ids.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
      auto* entity = new (interface_alloc(sizeof(BenchEntity))) BenchEntity;
      ObjectId id;
      static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity);
      entity->setDatabaseDefaults();
      // The colours cycle through 1 to 255: i = 0 gives 1, i = 254 gives 255 and i = 255 gives 1
      // again. Varied values let a colour sum reveal a walk that visits the wrong entities, which
      // a count alone would miss.
      entity->setColourIndex(static_cast<int16_t>(1 + i % 255));
      // Closed here so that the benchmarks can open the entity afresh through its id.
      entity->close();
      ids.push_back(id);
    }
    record->close();
    table->close();
  }
};

// Built on the first call and kept until the process ends, with no destructor run. The benchmarks
// call this before their timing loops, so the cost of building stays out of the figures.
Scene& scene() {
  static Scene* made = new Scene;
  return *made;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Opens with mode 0, for reading. The caller owes a close() for what it gets.
EntityFacade* open_entity(ObjectId id) {
  DbObjectFacade* object = nullptr;
  open_object(&object, id, 0, 0);
  return static_cast<EntityFacade*>(object);
}

void BM_EntityFacadeRead(benchmark::State& state) {
  Scene& s = scene();
  // The entity stays open for the whole run, so the loops time the reads alone. Index 50,000 has
  // colour 1 + 50000 % 255 = 21, so both sums come to 2,100,000 in an iteration.
  EntityFacade* entity = open_entity(s.ids[kEntities / 2]);
  EntityImpl* impl = static_cast<EntityImpl*>(persistent_impl_of(entity));
  double facade_time = 0;
  double plain_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    long sum = 0;
    for (int i = 0; i < kReads; ++i) {
      // Makes the compiler assume the pointer may have changed, so it can't resolve the call once
      // and reuse the result for the remaining reads. The plain loop does the same with impl, to
      // keep the two sides alike.
      benchmark::DoNotOptimize(entity);
      sum += entity->colourIndex();
    }
    benchmark::DoNotOptimize(sum);
    facade_time += seconds_since(start);

    start = Clock::now();
    long plain = 0;
    for (int i = 0; i < kReads; ++i) {
      benchmark::DoNotOptimize(impl);
      plain += impl->colourIndex();
    }
    benchmark::DoNotOptimize(plain);
    plain_time += seconds_since(start);
    if (sum != plain) state.SkipWithError("the facade and the plain call disagree");
  }
  entity->close();
  // Turns total seconds into nanoseconds per read: with one iteration, 0.001 s times 1e9 / 100,000
  // gives 10 ns.
  const double per = 1e9 / (static_cast<double>(kReads) * static_cast<double>(state.iterations()));
  state.counters["facade_ns_per_read"] = facade_time * per;
  state.counters["plain_ns_per_read"] = plain_time * per;
  state.counters["time_ratio"] = facade_time / plain_time;
}
BENCHMARK(BM_EntityFacadeRead)->Unit(benchmark::kMillisecond);

void BM_EntityOpenReadClose(benchmark::State& state) {
  Scene& s = scene();
  const ObjectId id = s.ids[kEntities / 2];
  EntityFacade* held = open_entity(id);
  // Fetched once and kept past the close below. The plain loop uses it while the object is open
  // again, so the benchmark relies on the implementation staying at the same address between
  // opens.
  EntityImpl* impl = static_cast<EntityImpl*>(persistent_impl_of(held));
  held->close();
  double facade_time = 0;
  double plain_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    long sum = 0;
    for (int i = 0; i < kReads; ++i) {
      EntityFacade* entity = open_entity(id);
      sum += entity->colourIndex();
      entity->close();
    }
    benchmark::DoNotOptimize(sum);
    facade_time += seconds_since(start);

    // The plain call on an open object (the object stays open for this side only).
    held = open_entity(id);
    // The clock starts after the reopening and is read before the close, so the plain side is
    // charged for neither.
    start = Clock::now();
    long plain = 0;
    for (int i = 0; i < kReads; ++i) {
      benchmark::DoNotOptimize(impl);
      plain += impl->colourIndex();
    }
    benchmark::DoNotOptimize(plain);
    plain_time += seconds_since(start);
    held->close();
    if (sum != plain) state.SkipWithError("the facade and the plain call disagree");
  }
  const double per = 1e9 / (static_cast<double>(kReads) * static_cast<double>(state.iterations()));
  state.counters["open_read_close_ns"] = facade_time * per;
  state.counters["plain_ns_per_read"] = plain_time * per;
  state.counters["time_ratio"] = facade_time / plain_time;
}
BENCHMARK(BM_EntityOpenReadClose)->Unit(benchmark::kMillisecond);

// Times three walks over the same entities: the cursor, the ids with an open and close apiece, and
// the ids alone. The cursor keeps its position in global state, so nothing else may move it during
// the walk.
void BM_CursorWalk(benchmark::State& state) {
  Scene& s = scene();
  double walk_time = 0;
  double vector_time = 0;
  double bare_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    long walked = 0;
    long colours = 0;
    // Without the rewind, an iteration would carry on from where the one before left the cursor.
    rewind_entity_iterator();
    while (next_entity() == 0) {
      ++walked;
      colours += static_cast<EntityFacade*>(g_current_entity.object)->colourIndex();
    }
    // Kept inside the timed stretch, since the vector side pays for its closes too.
    close_current_entity();
    benchmark::DoNotOptimize(colours);
    walk_time += seconds_since(start);

    start = Clock::now();
    long counted = 0;
    long vector_colours = 0;
    for (ObjectId id : s.ids) {
      EntityFacade* entity = open_entity(id);
      vector_colours += entity->colourIndex();
      entity->close();
      ++counted;
    }
    benchmark::DoNotOptimize(vector_colours);
    vector_time += seconds_since(start);

    start = Clock::now();
    long bare = 0;
    for (ObjectId id : s.ids) {
      // Keeps the loop from being reduced to a single addition of the vector's size.
      benchmark::DoNotOptimize(id);
      ++bare;
    }
    benchmark::DoNotOptimize(bare);
    bare_time += seconds_since(start);
    if (walked != counted || colours != vector_colours) state.SkipWithError("the walk and the vector disagree");
  }
  const double per = 1e9 / (static_cast<double>(kEntities) * static_cast<double>(state.iterations()));
  state.counters["walk_ns_per_entity"] = walk_time * per;
  state.counters["vector_open_ns_per_entity"] = vector_time * per;
  state.counters["bare_vector_ns_per_entity"] = bare_time * per;
  // Compares against the walk that opens and closes the entities, not the bare one, so both sides
  // include that work.
  state.counters["time_ratio"] = walk_time / vector_time;
}
BENCHMARK(BM_CursorWalk)->Unit(benchmark::kMillisecond);

}  // namespace
