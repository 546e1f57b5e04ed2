// The walk over a block record's entities: a block-record iterator opening and closing 100,000
// entities of model space for read against a linear scan of their ids in a vector, each id
// opened and closed for read the same way. Each iteration times both on the same objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <new>
#include <vector>

#include "api/block_record_iterator_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kEntities = 100000;

class BenchEntity : public EntityFacade {
 public:
  // Answers the line class's descriptor, so these entities identify themselves as lines although
  // they hold nothing beyond what the entity facade gives them.
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

// Built in a fixed order: module and database first, then the current-database globals, the hooks
// and the cursor, and only then the entities. At the end the block record is left open for read in
// model.
struct Scene {
  DatabaseFacade* database = nullptr;
  BlockRecordFacade* model = nullptr;
  std::vector<ObjectId> ids;
  Scene() {
    module_start();
    // Zero keeps closes from paging objects out, so both walks find every entity in memory.
    g_close_counter_setting = 0;
    database = new_database_facade();
    g_current_database = database;
    g_current_database_impl = database_impl_of(database);
    // Read through the global set on the line above, so these assignments cannot be swapped.
    g_current_header_variables = g_current_database_impl->headerVariables();
    install_table_hooks();
    init_cursor_module();
    DbObjectFacade* table = nullptr;
    database->blockTable(&table, 0);
    auto* blocks = static_cast<TableFacade*>(table);
    DbObjectFacade* record = nullptr;
    blocks->getRecord(kModelSpaceBlockName, 1, &record, 0);
    model = static_cast<BlockRecordFacade*>(record);
    ObjectId model_id;
    record->objectId(&model_id);
    ids.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
      auto* entity = new (interface_alloc(sizeof(BenchEntity))) BenchEntity;
      ObjectId id;
      model->impl()->appendEntity(&id, entity);
      entity->setDatabaseDefaults();
      entity->close();
      // Kept in append order, so the scan opens the entities in the order they were made.
      ids.push_back(id);
    }
    record->close();
    table->close();
    // The iterator refers to the block record's facade; it stays open for read while walked.
    open_object(&record, model_id, 0, 0);
    // The facade used for appending was closed above, so model has to be pointed at the one from
    // the reopen.
    model = static_cast<BlockRecordFacade*>(record);
  }
};

Scene& scene() {
  // Made on the first call, before any timing starts, and never deleted, so repeated runs walk the
  // same objects.
  static Scene* made = new Scene;
  return *made;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_BlockRecordIteratorWalk(benchmark::State& state) {
  Scene& s = scene();
  double walk_time = 0;
  double scan_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    int walked = 0;
    BlockRecordIteratorFacade* it = nullptr;
    // Making the iterator, and deleting it after the loop, both count towards the walk's time.
    if (block_record_new_iterator(s.model, &it, 1, 1) != StatusOk) {
      state.SkipWithError("no iterator");
      break;
    }
    for (; !it->done(); it->step(1, 1)) {
      EntityFacade* entity = nullptr;
      // An entity that fails to open is stepped over without being counted, and the comparison
      // with kEntities below then reports it.
      if (it->getEntity(0, &entity, 0) != StatusOk) continue;
      entity->close();
      ++walked;
    }
    it->deleteObject(1);
    walk_time += seconds_since(start);

    start = Clock::now();
    int scanned = 0;
    for (ObjectId id : s.ids) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, id, 0, 0) != StatusOk) continue;
      object->close();
      ++scanned;
    }
    scan_time += seconds_since(start);
    if (walked != kEntities || scanned != kEntities) state.SkipWithError("an entity was missed");
  }
  // Turns total seconds into nanoseconds per entity: 0.02 s over one iteration is 0.02 * 1e9 /
  // 100000 = 200 ns.
  const double per = 1e9 / (static_cast<double>(kEntities) * static_cast<double>(state.iterations()));
  state.counters["walk_ns_per_entity"] = walk_time * per;
  state.counters["scan_ns_per_entity"] = scan_time * per;
  state.counters["time_ratio"] = walk_time / scan_time;
}
BENCHMARK(BM_BlockRecordIteratorWalk)->Unit(benchmark::kMillisecond);

}  // namespace
