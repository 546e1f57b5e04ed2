// The purge's reference walk: marking through 100,000 entities of model space spread over 100
// layers (each entity's layer and linetype) against a plain walk over the same entities that
// opens each for read, reads its colour and closes it (as the cursor walk's baseline does).
// Each iteration times both on the same objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/purge_walk.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// The layer picked for entity i is i / (kEntities / kLayers), so kEntities has to divide evenly by
// kLayers. 100000 / 100 gives 1000 entities a layer and quotients from 0 to 99; with 100050
// entities the last ones would get quotient 100, past the end of the layer list.
constexpr int kEntities = 100000;
constexpr int kLayers = 100;

// Reports the class descriptor of a line while adding no geometry, so the walks meet an entity of
// an ordinary class that carries just its common properties.
class BenchEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

struct Scene {
  DatabaseFacade* database = nullptr;
  std::vector<ObjectId> ids;
  std::vector<ObjectId> layers;
  // The order matters: the globals of the current database are set before the table hooks and the
  // cursor module are installed and before the first layer is filed, and the header variables are
  // read through the implementation pointer assigned on the line before.
  Scene() {
    module_start();
    g_close_counter_setting = 0;
    database = new_database_facade();
    g_current_database = database;
    g_current_database_impl = database_impl_of(database);
    g_current_header_variables = g_current_database_impl->headerVariables();
    install_table_hooks();
    init_cursor_module();
    for (int i = 0; i < kLayers; ++i) {
      CoreLayerRecord layer;
      std::snprintf(layer.name, sizeof layer.name, "L%03d", i);
      // The count is taken before the record is put, so it is the index one past the existing
      // records. The layer is therefore added behind whatever a new database already holds, and
      // the same index then finds its id.
      const int index = table_record_count(current_table_id(kTableKindLayer));
      put_table_record(current_table_id(kTableKindLayer), index, &layer);
      layers.push_back(cached_id_of_table_index(index, kTableCodeLayer, database));
    }
    DbObjectFacade* table = nullptr;
    database->blockTable(&table, 0);
    auto* blocks = static_cast<TableFacade*>(table);
    blocks->getIdByName(kModelSpaceBlockName, &g_model_space_block_id, 0);
    blocks->getIdByName(kSheetSpaceBlockName, &g_sheet_space_block_id, 0);
    DbObjectFacade* record = nullptr;
    // The record stays open across the whole loop so that each append works on it directly; it and
    // the block table are closed once all entities are in.
    blocks->getRecord(kModelSpaceBlockName, 1, &record, 0);
    ids.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
      // The entity is built in storage from interface_alloc. Nothing here deletes it: after the
      // append it is closed, and the benchmark reaches it again through its id.
      auto* entity = new (interface_alloc(sizeof(BenchEntity))) BenchEntity;
      ObjectId id;
      static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity);
      entity->setDatabaseDefaults();
      entity->setColourIndex(static_cast<int16_t>(1 + i % 255));
      // Layer and colour come after setDatabaseDefaults so that the defaults do not replace them.
      // Entities 0 to 999 go to layers[0] and entity 99999 to layers[99]; colours run from 1 to
      // 255, and entity 255 starts again at 1.
      static_cast<EntityImpl*>(persistent_impl_of(entity))->setLayer(layers[static_cast<size_t>(i / (kEntities / kLayers))]);
      entity->close();
      ids.push_back(id);
    }
    record->close();
    table->close();
  }
};

// Built on first use and kept for the life of the process, because the library may call the
// benchmark function several times while it settles the iteration count.
Scene& scene() {
  static Scene* made = new Scene;
  return *made;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Adds up what record_is_referenced returns for each layer. A layer that does not open adds
// nothing, so the total falls below kLayers and the caller reports it.
int referenced_layers(const Scene& s) {
  int marked = 0;
  for (ObjectId id : s.layers) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    marked += record_is_referenced(object);
    object->close();
  }
  return marked;
}

void BM_PurgeReferenceWalk(benchmark::State& state) {
  Scene& s = scene();
  double walk_time = 0;
  double plain_time = 0;
  for (auto _ : state) {
    PurgeWalk walk;
    // Marks left by the previous iteration would let the check below pass even if this walk marked
    // nothing, so they are cleared first, outside the measured span.
    for (ObjectId id : s.layers) clear_reference_mark_by_id(id, &walk);
    auto start = Clock::now();
    mark_entity_references();
    walk_time += seconds_since(start);

    start = Clock::now();
    long colours = 0;
    for (ObjectId id : s.ids) {
      DbObjectFacade* object = nullptr;
      open_object(&object, id, 0, 0);
      colours += static_cast<EntityFacade*>(object)->colourIndex();
      object->close();
    }
    benchmark::DoNotOptimize(colours);
    plain_time += seconds_since(start);
    if (referenced_layers(s) != kLayers) state.SkipWithError("the walk missed a layer");
  }
  // Turns total seconds into nanoseconds per entity visit. Ten iterations make 1e6 visits and a
  // factor of 1000, so 0.05 s in total reads as 50 ns.
  const double per = 1e9 / (static_cast<double>(kEntities) * static_cast<double>(state.iterations()));
  state.counters["walk_ns_per_entity"] = walk_time * per;
  state.counters["plain_ns_per_entity"] = plain_time * per;
  state.counters["time_ratio"] = walk_time / plain_time;
}
BENCHMARK(BM_PurgeReferenceWalk)->Unit(benchmark::kMillisecond);

}  // namespace

